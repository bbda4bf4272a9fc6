#pragma once
// Receipts the update acted on, kept aside by tracking number in a folder of
// the plug-in's own in the user's Library folder: a document that was not
// saved after its update (the host quit without saving, or died) still finds
// the receipts of its pictures in processing there. Beside them, the requests
// a send that died held back from the server, by the same numbers.

#include <ctime>
#include <string>

class PXS_EndPoint;

namespace CV_KeptReceipts {

// How long a kept receipt stays.
constexpr time_t kKeepSeconds = 30L * 24 * 60 * 60;

// The folder of kept receipts, made when missing; empty when there is none.
std::string Folder();
// A folder beside it: "Receipts" or "Requests".
std::string FolderOf(const char* kind);
// Keeps a receipt text under its tracking number (CLIENT/NAME); false when it
// could not be written whole.
bool Keep(const std::string& id, const std::string& text);
// The kept text of a tracking number; false when there is none.
bool Find(const std::string& id, std::string& text);
// The same in the folder of a kind.
bool KeepIn(const char* kind, const std::string& id, const std::string& text);
bool FindIn(const char* kind, const std::string& id, std::string& text);
bool Drop(const char* kind, const std::string& id);
// Removes the kept receipts and requests older than kKeepSeconds at now, and
// the temporary files a write that never ended left. The number removed.
int Prune(time_t now);
int PruneIn(const char* kind, time_t now);

// Clears the server's tmp folder of the requests and locks a send that died
// left there, holding the requests back in the "Requests" folder.
void HoldBackAbandonedRequests(PXS_EndPoint* endPoint);
// Hands a held-back request with this tracking number to the server again:
// the document that holds the number was saved after the request was
// committed. False when there is none, or it could not be written or its
// kept copy dropped (the server then sees nothing).
bool Redeliver(PXS_EndPoint* endPoint, const std::string& id);

}  // namespace CV_KeptReceipts

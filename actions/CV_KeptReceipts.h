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

// How far ahead of this machine's clock an order's sending may lie (the
// sending machine's clock runs ahead).
constexpr time_t kLookAheadSeconds = 24L * 60 * 60;
// How long a kept receipt or request stays, counted from its order's
// sending (the time its name gives). A name's day and time come back after
// 27 days 23 hours at the soonest (February, into summer time): with the
// look-ahead, a sending is told from the next one of its name as long as
// its kept file lasts.
constexpr time_t kKeepSeconds = 26L * 24 * 60 * 60;
static_assert(kKeepSeconds + kLookAheadSeconds < (27L * 24 + 23) * 60 * 60);

// What identifies the order a kept receipt answered beyond its number, and
// the box it was applied to: the record's high-resolution path and output
// name, and the picture that was in the box when it was applied.
struct Order {
    std::string input, output, picture;
    bool operator==(const Order&) const = default;
};

// The folder of kept receipts, made when missing; empty when there is none.
std::string Folder();
// A folder beside it: "Receipts" or "Requests".
std::string FolderOf(const char* kind);
// Keeps a receipt text under its tracking number (CLIENT/NAME) with its
// order; false when it could not be written whole.
bool Keep(const std::string& id, const std::string& text, const Order& order);
// The kept text of a tracking number and its order; false when there is
// none, or it is past its time.
bool Find(const std::string& id, std::string& text, Order& order);
// The same in the folder of a kind, for any bytes.
bool KeepIn(const char* kind, const std::string& id, const std::string& text);
bool FindIn(const char* kind, const std::string& id, std::string& text);
// Removes a kept file for good: false when it is not gone, or its removal
// could not be made durable.
bool Drop(const char* kind, const std::string& id);
// When the order of a tracking number was sent, by its name's day and time:
// the last such time up to kLookAheadSeconds after at; at when the name
// gives none.
time_t SentAt(const std::string& id, time_t at);
// Removes the kept receipts and requests past kKeepSeconds at now, and the
// temporary files a write that never ended left. The number removed.
int Prune(time_t now);
int PruneIn(const char* kind, time_t now);

// Clears the server's tmp folder of the requests and locks a send that died
// left there, holding the requests back in the "Requests" folder.
void HoldBackAbandonedRequests(PXS_EndPoint* endPoint);
// Hands a held-back request with this tracking number to the server again:
// the document that holds the number was saved after the request was
// committed. Only a request for that input is: a number comes back a month
// later. False when there is none, or it could not be written or its kept
// copy dropped (the server then sees nothing).
bool Redeliver(PXS_EndPoint* endPoint, const std::string& id, const std::string& input);

}  // namespace CV_KeptReceipts

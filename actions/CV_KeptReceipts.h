#pragma once
// Receipts the update acted on, kept aside by tracking number in a folder of
// the plug-in's own in the user's Library folder: a document that was not
// saved after its update (the host quit without saving, or died) still finds
// the receipts of its pictures in processing there.

#include <ctime>
#include <string>

namespace CV_KeptReceipts {

// How long a kept receipt stays.
constexpr time_t kKeepSeconds = 30L * 24 * 60 * 60;

// The folder, made when missing; empty when there is none.
std::string Folder();
// Keeps a receipt text under its tracking number (CLIENT/NAME); false when it
// could not be written whole.
bool Keep(const std::string& id, const std::string& text);
// The kept text of a tracking number; false when there is none.
bool Find(const std::string& id, std::string& text);
// Removes the kept receipts older than kKeepSeconds at now, and the
// temporary files a write that never ended left. The number removed.
int Prune(time_t now);

} // namespace CV_KeptReceipts

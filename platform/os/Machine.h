#pragma once
// Which machine this is, and what time it is on a folder's volume. Files
// that several machines share (a server's hot folders, a network home) name
// the machine that wrote them, and their ages are measured against the clock
// of the volume that holds them, not the local one.

#include <ctime>
#include <string>

struct MachineIdentity {
    std::string host;  // the host name
    std::string id;    // a stable machine identity; empty when the system has none
};

// This machine; tests may stand in another (null: this machine again).
const MachineIdentity& ThisMachine();
void SetThisMachine(const MachineIdentity* machine);

// A machine as one token of letters, digits, '.', '_', '%' and one '+'
// between host and identity: every other byte is written %XX, so no two
// machines share a token and it fits a file name or a word of a line.
std::string MachineToken(const MachineIdentity& machine);

// Whether a token names this machine.
bool IsThisMachine(const std::string& token);

// The time on the clock of the volume that holds folder: the modification
// time of a file made there under probeName (with content), removed again.
// False when none could be made.
bool FolderClock(const std::string& folder, const std::string& probeName, const std::string& content, time_t& now);

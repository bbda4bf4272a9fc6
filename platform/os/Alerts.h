#pragma once
// The standard alert: an icon by type, a message, an explanation and up to
// three buttons (1 default, 2 cancel, 3 other). Nothing is drawn here: every
// alert shown is recorded, and the button hit comes from a queue of scripted
// answers, or is the default button when the queue is empty.

#include "platform/os/OSTypes.h"

#include <cstdint>
#include <string>
#include <vector>

enum class AlertType : int16_t { Stop = 0, Note = 1, Caution = 2, Plain = 3 };

constexpr int16_t kAlertNoButton = 0;
constexpr int16_t kAlertDefaultButton = 1;
constexpr int16_t kAlertCancelButton = 2;
constexpr int16_t kAlertOtherButton = 3;

enum class AlertPosition : int16_t { MainScreen = 0, ParentWindowScreen = 1 };

// Length-prefixed texts in the system encoding; a null button text means no
// such button, except the default button, which then shows the standard "OK".
struct AlertParams {
    bool movable = false;
    bool helpButton = false;
    const unsigned char* defaultText = nullptr;
    const unsigned char* cancelText = nullptr;
    const unsigned char* otherText = nullptr;
    int16_t defaultButton = kAlertDefaultButton;
    int16_t cancelButton = kAlertNoButton;
    AlertPosition position = AlertPosition::ParentWindowScreen;
};

// Shows the alert and puts the number of the button hit in *itemHit.
// paramErr when message or itemHit is null.
OSErr RunStandardAlert(AlertType type, const unsigned char* message, const unsigned char* explanation,
                       const AlertParams* params, int16_t* itemHit);

// What an alert showed; texts as raw system-encoding bytes.
struct ShownAlert {
    AlertType type = AlertType::Note;
    std::string message;
    std::string explanation;
    std::string defaultText;
    bool hasCancel = false;
    std::string cancelText;
    bool hasOther = false;
    std::string otherText;
    int16_t defaultButton = kAlertDefaultButton;
    int16_t cancelButton = kAlertNoButton;
    bool movable = false;
    bool helpButton = false;
    AlertPosition position = AlertPosition::ParentWindowScreen;
    int16_t itemHit = 0;
};

// Scripted answers, taken first in, first out. An answer naming a button the
// alert does not show is used up and the default button is hit instead.
void QueueAlertAnswer(int16_t itemHit);
size_t PendingAlertAnswers();
void ClearAlertAnswers();

// Every alert shown since the last ClearShownAlerts, oldest first.
const std::vector<ShownAlert>& ShownAlerts();
void ClearShownAlerts();

/*
 * Answers an alert without waiting for anyone: RunStandardAlert picks the button, records the
 * alert and returns. The queue of answers and the record live in one process-wide state; alerts
 * use up the first, while the second grows until it is cleared. An answer has to be queued before
 * its alert runs, since the queue is looked at once.
 */
#include "platform/os/Alerts.h"

#include <deque>

namespace {

struct AlertState {
    std::deque<int16_t> answers;
    std::vector<ShownAlert> shown;
};

AlertState& State()
{
    static AlertState state;
    return state;
}

std::string FromPascal(const unsigned char* p)
{
    // The first byte is the length: the bytes 2, 'O', 'K' give "OK".
    return p ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : std::string();
}

bool Shows(const ShownAlert& a, int16_t button)
{
    return button == kAlertDefaultButton || (button == kAlertCancelButton && a.hasCancel) ||
        (button == kAlertOtherButton && a.hasOther);
}

}  // namespace

OSErr RunStandardAlert(AlertType type, const unsigned char* message, const unsigned char* explanation,
                       const AlertParams* params, int16_t* itemHit)
{
    if (!message || !itemHit)
        return paramErr;
    const AlertParams defaults;
    const AlertParams& p = params ? *params : defaults;

    ShownAlert a;
    a.type = type;
    a.message = FromPascal(message);
    a.explanation = FromPascal(explanation);
    a.defaultText = p.defaultText ? FromPascal(p.defaultText) : std::string("OK");
    // The flag keeps a missing button apart from one with an empty text, as both give an empty
    // string.
    a.hasCancel = p.cancelText != nullptr;
    a.cancelText = FromPascal(p.cancelText);
    a.hasOther = p.otherText != nullptr;
    a.otherText = FromPascal(p.otherText);
    a.defaultButton = p.defaultButton;
    a.cancelButton = p.cancelButton;
    a.movable = p.movable;
    a.helpButton = p.helpButton;
    a.position = p.position;

    // The button that Return would press; the OK button when the default
    // names a button that is not there.
    int16_t fallback = Shows(a, p.defaultButton) ? p.defaultButton : kAlertDefaultButton;
    int16_t hit = fallback;
    AlertState& s = State();
    if (!s.answers.empty()) {
        hit = s.answers.front();
        s.answers.pop_front();
        // With 2 queued and no cancel text, Shows refuses the 2 and hit goes back to fallback.
        if (!Shows(a, hit))
            hit = fallback;
    }
    a.itemHit = hit;
    s.shown.push_back(std::move(a));
    *itemHit = hit;
    return noErr;
}

void QueueAlertAnswer(int16_t itemHit)
{
    State().answers.push_back(itemHit);
}

size_t PendingAlertAnswers()
{
    return State().answers.size();
}

void ClearAlertAnswers()
{
    State().answers.clear();
}

const std::vector<ShownAlert>& ShownAlerts()
{
    return State().shown;
}

void ClearShownAlerts()
{
    State().shown.clear();
}

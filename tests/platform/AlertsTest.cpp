/*
 * Checks how RunStandardAlert picks a button and what it records. Answers queued with
 * QueueAlertAnswer are used up one by each alert, in order, and ShownAlerts keeps a record of what
 * was shown. Both lists outlive a single call, so the fixture empties them before and after each
 * test.
 */
#include "platform/os/Alerts.h"

#include <gtest/gtest.h>

namespace {

class StandardAlert : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAlertAnswers();
        ClearShownAlerts();
    }
    void TearDown() override
    {
        ClearAlertAnswers();
        ClearShownAlerts();
    }
};

// Pascal strings: the first byte is the length and has to match the text.
const unsigned char kMessage[] = "\x05Hello";
const unsigned char kYes[] = "\x03Yes";
const unsigned char kNo[] = "\x02No";
const unsigned char kLater[] = "\x05Later";

int16_t ShowAlert(const AlertParams& p, AlertType type = AlertType::Caution)
{
    // Starts at -1, so a call that leaves it alone fails the caller's comparison.
    int16_t hit = -1;
    EXPECT_EQ(RunStandardAlert(type, kMessage, nullptr, &p, &hit), noErr);
    return hit;
}

}  // namespace

TEST_F(StandardAlert, RecordsWhatWasShown)
{
    AlertParams p;
    p.defaultText = kYes;
    p.otherText = kLater;
    const unsigned char explanation[] = "\x04More";
    int16_t hit = 0;
    ASSERT_EQ(RunStandardAlert(AlertType::Stop, kMessage, explanation, &p, &hit), noErr);
    EXPECT_EQ(hit, kAlertDefaultButton);

    ASSERT_EQ(ShownAlerts().size(), 1u);
    const ShownAlert& a = ShownAlerts()[0];
    EXPECT_EQ(a.type, AlertType::Stop);
    EXPECT_EQ(a.message, "Hello");
    EXPECT_EQ(a.explanation, "More");
    EXPECT_EQ(a.defaultText, "Yes");
    // A button is there only when its text is set, and p has no cancel text.
    EXPECT_FALSE(a.hasCancel);
    EXPECT_TRUE(a.hasOther);
    EXPECT_EQ(a.otherText, "Later");
    EXPECT_EQ(a.itemHit, kAlertDefaultButton);

    ShowAlert(AlertParams{});
    EXPECT_EQ(ShownAlerts().back().defaultText, "OK") << "no default text shows the standard one";
    EXPECT_EQ(ShownAlerts().back().explanation, "");

    EXPECT_EQ(RunStandardAlert(AlertType::Note, nullptr, nullptr, &p, &hit), paramErr);
    EXPECT_EQ(RunStandardAlert(AlertType::Note, kMessage, nullptr, &p, nullptr), paramErr);
    // The two refused calls leave no record.
    EXPECT_EQ(ShownAlerts().size(), 2u);
}

TEST_F(StandardAlert, AnswersFromTheQueueInOrder)
{
    AlertParams three;
    three.cancelText = kNo;
    three.otherText = kLater;
    AlertParams one;

    struct Step {
        const AlertParams* params;
        int16_t queued;  // 0: nothing queued
        int16_t expected;
    } steps[] = {
        {&three, kAlertOtherButton, kAlertOtherButton},
        {&three, kAlertCancelButton, kAlertCancelButton},
        {&one, kAlertOtherButton, kAlertDefaultButton},   // no such button
        {&one, kAlertCancelButton, kAlertDefaultButton},  // no such button
        {&three, 0, kAlertDefaultButton},                 // queue empty
    };
    for (const auto& s : steps)
        if (s.queued)
            QueueAlertAnswer(s.queued);
    // Four, since the last step queues nothing. An answer that names a missing button is still
    // used up: the alert falls back to the default button, and the queue ends up empty after five
    // alerts.
    EXPECT_EQ(PendingAlertAnswers(), 4u);
    for (const auto& s : steps)
        EXPECT_EQ(ShowAlert(*s.params), s.expected);
    EXPECT_EQ(PendingAlertAnswers(), 0u);
    ASSERT_EQ(ShownAlerts().size(), 5u);
    EXPECT_EQ(ShownAlerts()[1].itemHit, kAlertCancelButton);
}

TEST_F(StandardAlert, DefaultButtonMayBeAnother)
{
    AlertParams p;
    p.cancelText = kNo;
    p.defaultButton = kAlertCancelButton;
    EXPECT_EQ(ShowAlert(p), kAlertCancelButton) << "Return presses the chosen default";
    p.defaultButton = kAlertOtherButton;
    // p has no other text, so the button chosen as default does not exist.
    EXPECT_EQ(ShowAlert(p), kAlertDefaultButton) << "a default naming a missing button falls back to OK";
}

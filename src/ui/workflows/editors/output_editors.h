#pragma once

#include "platform/keystroke_sender.h"
#include "ui/workflows/editors/kind_editor.h"

class QFrame;
class QLabel;

// Editors of the actions that give output on this machine: typing into the
// active window, the clipboard, a beep, a sound and a desktop notification.

class SendToWindowEditor : public KindEditor<SendToWindowAction> {
public:
    SendToWindowEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);

    // Whether the warning about typing into other windows is shown.
    bool showsTrustWarning() const;

private:
    // Asks the platform whether the station may type into other windows.
    void askTrust();

    QLabel *m_warningBody = nullptr;
    QFrame *m_warning;
    InfoBox *m_info = nullptr;
    bool m_trusted = false;
    TypingRoute m_route = TypingRoute::xtest;
};

class CopyToClipboardEditor : public KindEditor<CopyToClipboardAction> {
public:
    CopyToClipboardEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

class BeepEditor : public KindEditor<BeepAction> {
public:
    BeepEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

class PlaySoundEditor : public KindEditor<PlaySoundAction> {
public:
    PlaySoundEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

class ToastNotificationEditor : public KindEditor<ToastNotificationAction> {
public:
    ToastNotificationEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

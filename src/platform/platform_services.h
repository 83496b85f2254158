#pragma once

#include "platform/clipboard.h"
#include "platform/credential_store.h"
#include "platform/keystroke_sender.h"
#include "platform/notifier.h"
#include "platform/serial_port_writer.h"
#include "platform/sound_player.h"
#include "platform/url_opener.h"

// The operating-system services handed to the rule engine and the UI at
// start-up. Members are not owned here; any may be null, and the actions that
// need a missing service do nothing.
struct PlatformServices {
    KeystrokeSender *keystrokes = nullptr;
    Notifier *notifier = nullptr;
    SoundPlayer *sound = nullptr;
    Clipboard *clipboard = nullptr;
    SerialPortWriter *serial = nullptr;
    CredentialStore *credentials = nullptr;
    UrlOpener *urlOpener = nullptr;
};

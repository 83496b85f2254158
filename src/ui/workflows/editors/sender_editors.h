#pragma once

#include "ui/workflows/editors/kind_editor.h"

#include <array>

// Editors of the actions that send the scan elsewhere: HTTP, TCP, e-mail, a
// started program and a serial port.

class HttpRequestEditor : public KindEditor<HttpRequestAction> {
public:
    HttpRequestEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

class TcpSendEditor : public KindEditor<TcpSendAction> {
public:
    TcpSendEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

class SendEmailEditor : public KindEditor<SendEmailAction> {
public:
    SendEmailEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

class RunExecutableEditor : public KindEditor<RunExecutableAction> {
public:
    RunExecutableEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

class SerialPortSendEditor : public KindEditor<SerialPortSendAction> {
public:
    static constexpr std::array<qint64, 9> baudRates{300,   1200,  2400,  4800,  9600,
                                                     19200, 38400, 57600, 115200};
    static constexpr qint64 shownRate = 9600;

    SerialPortSendEditor(RuleAction &action, Changed changed, QWidget *parent = nullptr);
};

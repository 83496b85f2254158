#pragma once

#include <QString>

// Desktop notifications. Fire and forget: failures are not reported.
class Notifier {
public:
    virtual ~Notifier() = default;

    virtual void notify(const QString &title, const QString &message) = 0;
};

#include "platform/linux/secret_service_credential_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <future>
#include <memory>

namespace {

QThread *g_keychainThread = nullptr;

void stopKeychainThread()
{
    g_keychainThread->quit();
    g_keychainThread->wait(2000);
}

// qtkeychain queues its jobs on an executor object that stays in the thread of
// the first job, so every job of the process runs on one thread that lives until
// the application object goes. The returned object lives in that thread.
QObject *keychainContext()
{
    static QObject *context = [] {
        g_keychainThread = new QThread;
        g_keychainThread->setObjectName(QStringLiteral("keychain"));
        auto *object = new QObject;
        object->moveToThread(g_keychainThread);
        g_keychainThread->start();
        qAddPostRoutine(stopKeychainThread);
        return object;
    }();
    return context;
}

} // namespace

SecretServiceCredentialStore::SecretServiceCredentialStore(WarningSink warn, QString service,
                                                           std::chrono::milliseconds timeout)
    : m_warn(std::move(warn)), m_service(std::move(service)), m_timeout(timeout)
{
}

QKeychain::Job *SecretServiceCredentialStore::makeJob(JobKind kind, const QString &service,
                                                      const QString &value)
{
    switch (kind) {
    case JobKind::Read:
        return new QKeychain::ReadPasswordJob(service);
    case JobKind::Write: {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setTextData(value);
        return job;
    }
    case JobKind::Delete:
        break;
    }
    return new QKeychain::DeletePasswordJob(service);
}

SecretServiceCredentialStore::Outcome
SecretServiceCredentialStore::run(JobKind kind, const QString &key, const QString &value) const
{
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    const QString service = m_service;
    QMetaObject::invokeMethod(
        keychainContext(),
        [promise, kind, service, key, value] {
            std::unique_ptr<QKeychain::Job> job(makeJob(kind, service, value));
            job->setAutoDelete(false);
            // Never let qtkeychain store a secret in a plain settings file.
            job->setInsecureFallback(false);
            job->setKey(key);
            bool finished = false;
            QEventLoop loop;
            QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
                finished = true;
                loop.quit();
            });
            job->start();
            if (!finished) {
                loop.exec();
            }
            Outcome outcome;
            outcome.ok = job->error() == QKeychain::NoError;
            outcome.missing = job->error() == QKeychain::EntryNotFound;
            if (outcome.ok && kind == JobKind::Read) {
                outcome.text = static_cast<QKeychain::ReadPasswordJob *>(job.get())->textData();
            }
            if (!outcome.ok) {
                outcome.error = job->errorString();
            }
            promise->set_value(outcome);
        },
        Qt::QueuedConnection);
    if (future.wait_for(m_timeout) != std::future_status::ready) {
        Outcome timedOut;
        timedOut.error = QStringLiteral("no answer within %1 s").arg(m_timeout.count() / 1000.0);
        return timedOut;
    }
    return future.get();
}

void SecretServiceCredentialStore::fallBack(const QString &reason)
{
    if (m_inMemoryOnly) {
        return;
    }
    m_inMemoryOnly = true;
    if (m_warn) {
        m_warn(QStringLiteral("Credential store: the Secret Service cannot be used (%1); "
                              "credentials are kept in memory for this run only")
                   .arg(reason));
    }
}

QString SecretServiceCredentialStore::read(const QString &key)
{
    if (m_known.contains(key) || m_inMemoryOnly) {
        return m_memory.read(key);
    }
    const Outcome outcome = run(JobKind::Read, key);
    if (outcome.ok) {
        m_memory.write(key, outcome.text);
        m_known.insert(key);
    } else if (outcome.missing) {
        m_known.insert(key);
    } else {
        fallBack(outcome.error);
    }
    return m_memory.read(key);
}

void SecretServiceCredentialStore::write(const QString &key, const QString &value)
{
    m_memory.write(key, value);
    m_known.insert(key);
    if (m_inMemoryOnly) {
        return;
    }
    const Outcome outcome = run(JobKind::Write, key, value);
    if (!outcome.ok) {
        fallBack(outcome.error);
    }
}

void SecretServiceCredentialStore::remove(const QString &key)
{
    m_memory.remove(key);
    m_known.insert(key);
    if (m_inMemoryOnly) {
        return;
    }
    const Outcome outcome = run(JobKind::Delete, key);
    if (!outcome.ok && !outcome.missing) {
        fallBack(outcome.error);
    }
}

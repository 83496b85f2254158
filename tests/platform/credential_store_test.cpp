/*
 * Checks the Linux credential store both with a real Secret Service and without one. The same test
 * binary plays both parts: the normal run starts itself again through keyring_session.sh on a
 * private session bus, and VZ_KEYRING_HOME tells a process which side it is on, so tests of the
 * other side skip themselves. Inside the session, values written by one store are read back by
 * another, and the keyring's home is searched for the plain secret. Outside it, the bus address
 * names a socket that does not exist, and the store has to fall back to memory.
 */
#include "platform/linux/secret_service_credential_store.h"
#include "support/test_env.h"

#include "core/base/uuid.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Set while running inside keyring_session.sh: the private home of its keyring.
QString keyringHome()
{
    return qEnvironmentVariable("VZ_KEYRING_HOME");
}

// Files under `root` whose bytes contain `needle`.
QStringList filesContaining(const QString &root, const QString &needle)
{
    // Compares raw UTF-8 bytes of whole files, so binary files are searched like text. Hidden
    // entries and subdirectories count too; a file that cannot be opened is left out of the
    // result.
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle.toUtf8())) {
            found << file.fileName();
        }
    }
    return found;
}

// Changes an environment variable for one scope and puts the old state back at its end. It keeps
// the bare name pointer, so the name must outlive the object; the tests pass string literals.
class EnvOverride {
public:
    EnvOverride(const char *name, const QString &value) : m_name(name)
    {
        // A variable that is set but empty is saved as an empty value, an unset one leaves m_saved
        // without a value. The destructor needs that difference to choose between restoring and
        // unsetting.
        if (qEnvironmentVariableIsSet(name)) {
            m_saved = qgetenv(name);
        }
        qputenv(name, value.toUtf8());
    }
    ~EnvOverride()
    {
        if (m_saved) {
            qputenv(m_name, *m_saved);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    const char *m_name;
    std::optional<QByteArray> m_saved;
};

// ---- a real Secret Service --------------------------------------------------

// Runs the SecretServiceInSession tests in a child process that has its own
// session bus and an unlocked GNOME Keyring.
TEST(SecretServiceCredentialStore, WorksWithRealKeyringInPrivateSession)
{
    if (!keyringHome().isEmpty()) {
        GTEST_SKIP() << "already inside the keyring session";
    }
    QProcess child;
    // Puts stderr into the same stream as stdout, so the output shown with a failure below holds
    // both.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("dbus-run-session"),
                {QStringLiteral("--"),
                 vztest::sourcePath(QStringLiteral("tests/platform/keyring_session.sh")),
                 QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=SecretServiceInSession.*")});
    VZTEST_REQUIRE(child.waitForStarted(10000), "dbus-run-session is missing (scripts/setup)");
    const bool finished = child.waitForFinished(120000);
    const QString output = QString::fromUtf8(child.readAll());
    // After a timeout the child is killed and waited for before the assertion can leave the test,
    // so the QProcess is not destroyed while its process still runs.
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ]"))) << output.toStdString();
    // Skipped tests still give exit code 0. Without this line, a session that did not set
    // VZ_KEYRING_HOME would pass with nothing tested.
    EXPECT_FALSE(output.contains(QLatin1String("[  SKIPPED ]"))) << output.toStdString();
}

// A skip in SetUp keeps the test body from running, so a normal run of the binary never gets as
// far as creating a store here.
class SecretServiceInSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (keyringHome().isEmpty()) {
            GTEST_SKIP() << "runs inside keyring_session.sh only";
        }
    }

    // All stores of a test report into the same m_warnings, so one check at the end covers them
    // all. The callback holds the fixture pointer; a store must not outlive its test.
    std::unique_ptr<SecretServiceCredentialStore> newStore()
    {
        return std::make_unique<SecretServiceCredentialStore>(
            [this](const QString &message) { m_warnings << message; });
    }

    QStringList m_warnings;
};

TEST_F(SecretServiceInSession, ValuesPersistInTheServiceAcrossStores)
{
    const QString key = QStringLiteral("googleRefreshToken");
    const QString secret = QStringLiteral("1//refresh-") + newUuid();
    // This store is gone at the end of the statement, so the reads below cannot be answered from
    // its memory.
    newStore()->write(key, secret);

    // A fresh store has nothing remembered: it reads from the service.
    auto reader = newStore();
    EXPECT_EQ(reader->read(key), secret);
    EXPECT_EQ(reader->read(QStringLiteral("never-stored")), QString());
    EXPECT_TRUE(reader->keepsSecretsAcrossRuns());

    // Mail passwords are keyed by action id.
    const QString actionId = newUuid();
    reader->write(actionId, QString::fromUtf8("pässwörd ✓"));
    reader->write(key, QStringLiteral("replaced"));
    // The reader wrote these values itself and might remember them; a second store shows that the
    // service has the new value under the old key.
    auto second = newStore();
    EXPECT_EQ(second->read(actionId), QString::fromUtf8("pässwörd ✓"));
    EXPECT_EQ(second->read(key), QStringLiteral("replaced"));

    second->remove(key);
    // Removing a key that was never stored counts as normal: the warning list must still be empty
    // at the end.
    second->remove(QStringLiteral("never-stored"));
    EXPECT_EQ(second->read(key), QString());
    EXPECT_EQ(newStore()->read(key), QString());
    EXPECT_TRUE(m_warnings.isEmpty()) << m_warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SecretServiceInSession, StoredInTheKeyringNeverInTheClear)
{
    // The random part makes the secret unique, so a match in the file search can only come from
    // this run.
    const QString secret = QStringLiteral("client-secret-") + newUuid();
    newStore()->write(QStringLiteral("googleClientSecret"), secret);
    EXPECT_EQ(newStore()->read(QStringLiteral("googleClientSecret")), secret);
    // Another Secret Service client finds it under the same service and key.
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("server"),
                  QStringLiteral("Tarnwick Videzer"), QStringLiteral("user"),
                  QStringLiteral("googleClientSecret")});
    ASSERT_TRUE(lookup.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(lookup.readAllStandardOutput()).trimmed(), secret);
    // Shows that the keyring file is where the search looks. Otherwise the empty result on the
    // next line could just mean that nothing was there to search.
    EXPECT_TRUE(QFile::exists(keyringHome() + QStringLiteral("/share/keyrings/login.keyring")));
    EXPECT_EQ(filesContaining(keyringHome(), secret), QStringList());
    EXPECT_TRUE(m_warnings.isEmpty());
}

// ---- no Secret Service --------------------------------------------------------

TEST(SecretServiceCredentialStore, WithoutServiceKeepsSecretsInMemoryAndWarnsOnce)
{
    if (!keyringHome().isEmpty()) {
        GTEST_SKIP() << "needs a process without a session bus";
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The overrides are declared after the temporary directory and before the stores: the stores
    // go first, then the environment is restored, and the directory is deleted last.
    const EnvOverride bus("DBUS_SESSION_BUS_ADDRESS",
                          QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    const EnvOverride homeDir("HOME", home.path());
    const EnvOverride config("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")));
    const EnvOverride data("XDG_DATA_HOME", home.filePath(QStringLiteral("share")));

    QStringList warnings;
    SecretServiceCredentialStore store([&](const QString &message) { warnings << message; },
                                       QStringLiteral("Tarnwick Videzer"),
                                       std::chrono::seconds(10));
    const QString secret = QStringLiteral("secret-") + newUuid();
    EXPECT_EQ(store.read(QStringLiteral("googleClientSecret")), QString());
    store.write(QStringLiteral("googleClientSecret"), secret);
    store.write(QStringLiteral("googleRefreshToken"), QStringLiteral("token"));
    store.remove(QStringLiteral("googleRefreshToken"));

    EXPECT_EQ(store.read(QStringLiteral("googleClientSecret")), secret);
    EXPECT_EQ(store.read(QStringLiteral("googleRefreshToken")), QString());
    EXPECT_FALSE(store.keepsSecretsAcrossRuns());
    // Six reads, writes and removals have run by now, and they may produce one warning together.
    // The assertion must be fatal because the next lines index the list.
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings[0].contains(QLatin1String("in memory for this run")));
    EXPECT_FALSE(warnings[0].contains(secret));

    // Another store of the same run knows nothing of it: nothing was persisted.
    SecretServiceCredentialStore other({}, QStringLiteral("Tarnwick Videzer"),
                                       std::chrono::seconds(10));
    EXPECT_EQ(other.read(QStringLiteral("googleClientSecret")), QString());
    EXPECT_EQ(filesContaining(home.path(), secret), QStringList());
}

} // namespace

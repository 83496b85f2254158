#pragma once

#include <QString>

// Where the station keeps its files. Resolved once at start-up and handed down.
struct StationPaths {
    QString dataDir;    // holds videzer.db
    QString exportsDir; // export files
    QString logDir;     // diagnostic log

    // data/ and exports/ beside the executable; under $VIDEZER_HOME when set; under
    // the user's data folder when the executable's folder is not writable. The log
    // goes to the system's temporary folder (TEMP, TMP, then the system default).
    static StationPaths resolve();

    // The log folder of resolve(): TEMP, else TMP, else the system's temporary
    // folder, read from the environment now.
    static QString defaultLogDir();

    // All three folders under one root; for tests.
    static StationPaths under(const QString &root);

    QString databaseFile() const;
};

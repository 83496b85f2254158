#include "codec/xlsx.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <xlsxwriter.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// Creates a new empty file beside `target` under a name no other file has. Like
// any new file of the user's, and like QSaveFile's partial file, it gets the
// permissions the user's umask leaves of 0666 (a temporary file's 0600 would
// stay on the finished workbook). Answers the name, or throws.
QString reservePartialFile(const QFileInfo &target)
{
    const QDir folder(target.absolutePath());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name =
            folder.filePath(QStringLiteral(".%1.%2.part")
                                .arg(target.fileName())
                                .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0')));
        const int fd = ::open(QFile::encodeName(name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) {
            throw XlsxError(XlsxError::Step::reserve,
                            QString::fromStdString(std::generic_category().message(errno)));
        }
    }
    throw XlsxError(XlsxError::Step::reserve,
                    QString::fromStdString(std::generic_category().message(EEXIST)));
}

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool looksLikeEscape(QStringView text, qsizetype i)
{
    return text[i] == u'_' && text[i + 1] == u'x' && isHex(text[i + 2]) && isHex(text[i + 3]) &&
           isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == u'_';
}

// Readers decode "_xHHHH_" in cell text as the character HHHH (that is how control
// characters are stored). Writers escape control characters that way but leave
// such sequences typed by a user alone, so Excel would turn a scanned "_x0041_"
// into "A". Escaping the underscore ("_x005F_") keeps the text as it is.
QString escapeLiteralEscapes(QStringView text)
{
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i + 6 < text.size(); ++i) {
        if (looksLikeEscape(text, i)) {
            out += text.sliced(copied, i - copied);
            out += QStringLiteral("_x005F");
            copied = i;
        }
    }
    if (copied == 0 && out.isEmpty()) {
        return text.toString();
    }
    out += text.sliced(copied);
    return out;
}

// Excel refuses longer cells; cut at the limit without splitting a surrogate pair.
QStringView fitCell(QStringView text)
{
    if (text.size() <= kXlsxMaxCellLength) {
        return text;
    }
    qsizetype length = kXlsxMaxCellLength;
    if (text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    return text.first(length);
}

QString lxwText(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

} // namespace

QString xlsxCellText(QStringView text)
{
    if (text.contains(u"_x")) {
        return fitCell(escapeLiteralEscapes(text)).toString();
    }
    return fitCell(text).toString();
}

std::string xlsxXmlCellText(QStringView text)
{
    const QString cell = xlsxCellText(text);
    QString out;
    out.reserve(cell.size());
    for (QChar ch : cell) {
        const char16_t u = ch.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xfffe || u == 0xffff) {
            out += QStringLiteral("_x%1_").arg(
                QString::number(u, 16).toUpper().rightJustified(4, u'0'));
        } else {
            out += ch;
        }
    }
    return out.toStdString();
}

std::string xlsxCellName(int row, int column)
{
    char name[LXW_MAX_CELL_NAME_LENGTH];
    lxw_rowcol_to_cell(name, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column));
    return name;
}

int xlsxColumnOfCell(const std::string &cellName)
{
    const std::size_t start = cellName.starts_with('$') ? 1 : 0;
    if (start >= cellName.size() || cellName[start] < 'A' || cellName[start] > 'Z') {
        return -1;
    }
    return lxw_name_to_col(cellName.c_str());
}

long xlsxRowOfCell(const std::string &cellName)
{
    if (cellName.find_first_of("0123456789") == std::string::npos) {
        return 0;
    }
    return static_cast<long>(lxw_name_to_row(cellName.c_str()));
}

struct XlsxNewWorkbook::State {
    QString path;
    QByteArray partialPath; // removed again unless renamed to the target
    bool renamed = false;
    QByteArray folder;
    lxw_workbook *workbook = nullptr;
    lxw_worksheet *sheet = nullptr;
    QByteArray utf8;

    // An unfinished workbook is freed without being assembled.
    ~State()
    {
        if (workbook != nullptr) {
            lxw_workbook_free(workbook);
        }
        if (!renamed && !partialPath.isEmpty()) {
            ::unlink(partialPath.constData());
        }
    }
};

XlsxNewWorkbook::XlsxNewWorkbook(const QString &path, const QString &sheetName)
    : m_state(std::make_unique<State>())
{
    State &s = *m_state;
    s.path = path;
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    s.partialPath = QFile::encodeName(reservePartialFile(target));
    // A workbook that replaces another keeps its permissions, as QSaveFile does.
    if (target.exists()) {
        QFile::setPermissions(QFile::decodeName(s.partialPath), target.permissions());
    }
    // Row data is spooled beside the target rather than in a possibly memory-backed /tmp.
    s.folder = QFile::encodeName(folder);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = s.folder.data();
    s.workbook = workbook_new_opt(s.partialPath.constData(), &options);
    if (s.workbook == nullptr) {
        throw XlsxError(XlsxError::Step::create, QString());
    }
    s.sheet = workbook_add_worksheet(s.workbook, sheetName.toUtf8().constData());
    if (s.sheet == nullptr) {
        throw XlsxError(XlsxError::Step::addSheet, QString());
    }
}

XlsxNewWorkbook::~XlsxNewWorkbook() = default;

void XlsxNewWorkbook::writeText(int row, int column, const QString &text)
{
    if (text.isEmpty()) {
        return; // the sheet has no empty text cells; an absent cell reads as empty
    }
    State &s = *m_state;
    if (text.contains(u"_x")) {
        s.utf8 = fitCell(escapeLiteralEscapes(text)).toUtf8();
    } else {
        s.utf8 = fitCell(text).toUtf8();
    }
    const lxw_error error =
        worksheet_write_string(s.sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                               s.utf8.constData(), nullptr);
    if (error != LXW_NO_ERROR) {
        throw XlsxError(XlsxError::Step::writeCell, lxwText(error));
    }
}

void XlsxNewWorkbook::commit()
{
    State &s = *m_state;
    const lxw_error error = workbook_close(std::exchange(s.workbook, nullptr));
    if (error != LXW_NO_ERROR) {
        throw XlsxError(XlsxError::Step::close, lxwText(error));
    }
    // Replaces an existing file of that name in one step.
    std::error_code renameError;
    std::filesystem::rename(s.partialPath.toStdString(), QFile::encodeName(s.path).toStdString(),
                            renameError);
    if (renameError) {
        throw XlsxError(XlsxError::Step::rename, QString::fromLocal8Bit(renameError.message()));
    }
    s.renamed = true;
}

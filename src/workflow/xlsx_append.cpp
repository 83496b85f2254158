#include "workflow/xlsx_append.h"

#include "codec/xlsx.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <pugixml.hpp>
#include <zip.h>

#include <list>
#include <memory>
#include <optional>
#include <string>

namespace {

const char *const relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char *const worksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char *const worksheetContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr unsigned parseFlags =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata;

std::string_view localName(const char *name)
{
    std::string_view view(name);
    const auto colon = view.find(':');
    return colon == std::string_view::npos ? view : view.substr(colon + 1);
}

std::string prefixOf(const pugi::xml_node &node)
{
    std::string_view view(node.name());
    const auto colon = view.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(view.substr(0, colon + 1));
}

pugi::xml_node childNamed(const pugi::xml_node &parent, std::string_view name)
{
    for (pugi::xml_node child : parent.children()) {
        if (localName(child.name()) == name) {
            return child;
        }
    }
    return {};
}

pugi::xml_attribute attributeNamed(const pugi::xml_node &node, std::string_view name)
{
    for (pugi::xml_attribute attribute : node.attributes()) {
        if (localName(attribute.name()) == name) {
            return attribute;
        }
    }
    return {};
}

struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

std::optional<std::string> readEntry(zip_t *archive, const char *name)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, name, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
        return std::nullopt;
    }
    zip_file_t *file = zip_fopen(archive, name, 0);
    if (file == nullptr) {
        return std::nullopt;
    }
    std::string data(stat.size, '\0');
    const zip_int64_t read = zip_fread(file, data.data(), stat.size);
    zip_fclose(file);
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
        return std::nullopt;
    }
    return data;
}

std::string serialize(const pugi::xml_document &doc)
{
    struct Writer : pugi::xml_writer {
        std::string out;
        void write(const void *data, size_t size) override
        {
            out.append(static_cast<const char *>(data), size);
        }
    } writer;
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.out;
}

bool parse(pugi::xml_document &doc, const std::optional<std::string> &text)
{
    return text && doc.load_buffer(text->data(), text->size(), parseFlags, pugi::encoding_utf8);
}

// Appends rows to <sheetData>, numbering them after the last existing row.
void appendRows(pugi::xml_document &sheet, const QStringList &header, const QStringList &row)
{
    pugi::xml_node worksheet = sheet.document_element();
    pugi::xml_node sheetData = childNamed(worksheet, "sheetData");
    const std::string prefix = prefixOf(worksheet);
    if (!sheetData) {
        // sheetData must precede everything but the sheet's view and format settings.
        pugi::xml_node before;
        for (pugi::xml_node child : worksheet.children()) {
            const auto name = localName(child.name());
            if (name != "sheetPr" && name != "dimension" && name != "sheetViews" &&
                name != "sheetFormatPr" && name != "cols") {
                before = child;
                break;
            }
        }
        const std::string name = prefix + "sheetData";
        sheetData = before ? worksheet.insert_child_before(name.c_str(), before)
                           : worksheet.append_child(name.c_str());
    }

    long lastRow = 0;
    bool hasRows = false;
    for (pugi::xml_node existing : sheetData.children()) {
        if (localName(existing.name()) == "row") {
            hasRows = true;
            const long number = attributeNamed(existing, "r").as_llong(lastRow + 1);
            lastRow = std::max(lastRow + 1, number);
        }
    }

    int widest = 0;
    auto addRow = [&](const QStringList &cells) {
        ++lastRow;
        const std::string rowNumber = std::to_string(lastRow);
        pugi::xml_node rowNode = sheetData.append_child((prefix + "row").c_str());
        rowNode.append_attribute("r").set_value(rowNumber.c_str());
        for (int col = 0; col < cells.size(); ++col) {
            pugi::xml_node cell = rowNode.append_child((prefix + "c").c_str());
            cell.append_attribute("r").set_value(xlsxCellName(lastRow - 1, col).c_str());
            cell.append_attribute("t").set_value("inlineStr");
            pugi::xml_node text =
                cell.append_child((prefix + "is").c_str()).append_child((prefix + "t").c_str());
            text.append_attribute("xml:space").set_value("preserve");
            text.text().set(xlsxXmlCellText(cells[col]).c_str());
        }
        widest = std::max(widest, static_cast<int>(cells.size()));
    };
    if (!hasRows && !header.isEmpty()) {
        addRow(header);
    }
    addRow(row);

    // Keep the used range in <dimension> covering the new rows.
    if (pugi::xml_node dimension = childNamed(worksheet, "dimension")) {
        std::string ref = dimension.attribute("ref").as_string("A1");
        const auto colon = ref.find(':');
        std::string end = colon == std::string::npos ? ref : ref.substr(colon + 1);
        const int endColumn = xlsxColumnOfCell(end);
        const long endRow = xlsxRowOfCell(end) + 1;
        const std::string start = colon == std::string::npos ? "A1" : ref.substr(0, colon);
        const std::string newRef = start + ":" +
                                   xlsxCellName(static_cast<int>(std::max(endRow, lastRow) - 1),
                                                std::max({endColumn, widest - 1, 0}));
        dimension.attribute("ref").set_value(newRef.c_str());
    }
}

QString appendToExisting(const QString &path, const QString &sheetName, const QStringList &header,
                         const QStringList &row)
{
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(QFile::encodeName(path).constData(), 0, &error));
    if (!archive) {
        return QStringLiteral("The file is not an Excel workbook.");
    }
    zip_t *zip = archive.get();

    pugi::xml_document workbook;
    pugi::xml_document rels;
    pugi::xml_document contentTypes;
    if (!parse(workbook, readEntry(zip, "xl/workbook.xml")) ||
        !parse(rels, readEntry(zip, "xl/_rels/workbook.xml.rels")) ||
        !parse(contentTypes, readEntry(zip, "[Content_Types].xml"))) {
        return QStringLiteral("The file is not an Excel workbook.");
    }
    pugi::xml_node sheets = childNamed(workbook.document_element(), "sheets");
    if (!sheets) {
        return QStringLiteral("The workbook has no sheet list.");
    }

    // Sheet names are unique without regard to case.
    pugi::xml_node sheetEntry;
    unsigned maxSheetId = 0;
    for (pugi::xml_node sheet : sheets.children()) {
        maxSheetId = std::max(maxSheetId, attributeNamed(sheet, "sheetId").as_uint());
        const QString name = QString::fromUtf8(attributeNamed(sheet, "name").as_string());
        if (!sheetEntry && name.compare(sheetName, Qt::CaseInsensitive) == 0) {
            sheetEntry = sheet;
        }
    }

    std::list<std::string> buffers; // must outlive zip_close
    auto put = [&](const std::string &name, std::string data) -> bool {
        buffers.push_back(std::move(data));
        zip_source_t *source =
            zip_source_buffer(zip, buffers.back().data(), buffers.back().size(), 0);
        if (source == nullptr) {
            return false;
        }
        if (zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            return false;
        }
        return true;
    };

    std::string sheetPart;
    pugi::xml_document sheetDoc;
    if (sheetEntry) {
        const std::string relId = attributeNamed(sheetEntry, "id").as_string();
        for (pugi::xml_node rel : rels.document_element().children()) {
            if (relId == rel.attribute("Id").as_string()) {
                std::string target = rel.attribute("Target").as_string();
                sheetPart = target.starts_with('/') ? target.substr(1) : "xl/" + target;
            }
        }
        if (sheetPart.empty() || !parse(sheetDoc, readEntry(zip, sheetPart.c_str()))) {
            return QStringLiteral("The sheet cannot be read.");
        }
    } else {
        if (!isValidSheetName(sheetName)) {
            return QStringLiteral("Invalid sheet name.");
        }
        int number = 1;
        while (zip_name_locate(zip,
                               ("xl/worksheets/sheet" + std::to_string(number) + ".xml").c_str(),
                               0) >= 0) {
            ++number;
        }
        sheetPart = "xl/worksheets/sheet" + std::to_string(number) + ".xml";
        std::string relId;
        for (int n = 1; relId.empty(); ++n) {
            const std::string candidate = "rId" + std::to_string(1000 + n);
            bool used = false;
            for (pugi::xml_node rel : rels.document_element().children()) {
                used = used || candidate == rel.attribute("Id").as_string();
            }
            if (!used) {
                relId = candidate;
            }
        }
        pugi::xml_node rel = rels.document_element().append_child(
            (prefixOf(rels.document_element()) + "Relationship").c_str());
        rel.append_attribute("Id").set_value(relId.c_str());
        rel.append_attribute("Type").set_value(worksheetType);
        rel.append_attribute("Target").set_value(sheetPart.substr(3).c_str());

        // The relationship id attribute needs the relationships namespace prefix.
        std::string relPrefix;
        for (pugi::xml_attribute attribute : workbook.document_element().attributes()) {
            const std::string_view name(attribute.name());
            if (name.starts_with("xmlns:") && std::string_view(attribute.value()) == relNs) {
                relPrefix = std::string(name.substr(6));
            }
        }
        if (relPrefix.empty()) {
            relPrefix = "vzr";
            workbook.document_element().append_attribute("xmlns:vzr").set_value(relNs);
        }
        pugi::xml_node sheet = sheets.append_child((prefixOf(sheets) + "sheet").c_str());
        sheet.append_attribute("name").set_value(sheetName.toStdString().c_str());
        sheet.append_attribute("sheetId").set_value(maxSheetId + 1);
        sheet.append_attribute((relPrefix + ":id").c_str()).set_value(relId.c_str());

        pugi::xml_node override = contentTypes.document_element().append_child(
            (prefixOf(contentTypes.document_element()) + "Override").c_str());
        override.append_attribute("PartName").set_value(("/" + sheetPart).c_str());
        override.append_attribute("ContentType").set_value(worksheetContentType);

        sheetDoc.load_string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                             "<worksheet xmlns=\"http://schemas.openxmlformats.org/"
                             "spreadsheetml/2006/main\"><sheetData/></worksheet>",
                             parseFlags);
        if (!put("xl/workbook.xml", serialize(workbook)) ||
            !put("xl/_rels/workbook.xml.rels", serialize(rels)) ||
            !put("[Content_Types].xml", serialize(contentTypes))) {
            return QStringLiteral("The workbook cannot be changed.");
        }
    }

    appendRows(sheetDoc, header, row);
    if (!put(sheetPart, serialize(sheetDoc))) {
        return QStringLiteral("The workbook cannot be changed.");
    }
    // libzip writes a new file beside the old one and renames it over the old
    // one only when everything was written.
    if (zip_close(zip) != 0) {
        QString message = QString::fromUtf8(zip_strerror(zip));
        return message.isEmpty() ? QStringLiteral("The workbook cannot be written.") : message;
    }
    archive.release();
    return {};
}

QString createWorkbook(const QString &path, const QString &sheetName, const QStringList &header,
                       const QStringList &row)
{
    if (!isValidSheetName(sheetName)) {
        return QStringLiteral("Invalid sheet name.");
    }
    try {
        XlsxNewWorkbook workbook(path, sheetName);
        int rowIndex = 0;
        auto writeRow = [&](const QStringList &cells) {
            for (int col = 0; col < cells.size(); ++col) {
                workbook.writeText(rowIndex, col, cells[col]);
            }
            ++rowIndex;
        };
        if (!header.isEmpty()) {
            writeRow(header);
        }
        writeRow(row);
        workbook.commit();
    } catch (const XlsxError &error) {
        if (error.step() == XlsxError::Step::create || error.step() == XlsxError::Step::addSheet) {
            return QStringLiteral("The workbook cannot be created.");
        }
        return error.reason();
    }
    return {};
}

} // namespace

bool isValidSheetName(const QString &name)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\[\\]:*?/\\\\]"));
    return !name.isEmpty() && name.size() <= 31 && !name.contains(forbidden) &&
           !name.startsWith(u'\'') && !name.endsWith(u'\'');
}

QString appendRowToWorkbook(const QString &path, const QString &sheetName,
                            const QStringList &header, const QStringList &row)
{
    const QFileInfo info(path);
    if (info.exists()) {
        if (!info.isFile()) {
            return QStringLiteral("The path is not a file.");
        }
        return appendToExisting(path, sheetName, header, row);
    }
    return createWorkbook(path, sheetName, header, row);
}

#include "workflow/workflow_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

namespace {

using namespace Qt::StringLiterals;

// The ids of a workflow and of every action in it, If branches included.
void collectActionIds(const QList<RuleAction> &actions, QStringList &ids)
{
    for (const RuleAction &action : actions) {
        ids.append(action.id);
        if (const auto *branch = action.as<IfAction>()) {
            collectActionIds(branch->thenActions, ids);
            collectActionIds(branch->elseActions, ids);
        }
    }
}

QStringList allIds(const QList<Workflow> &workflows)
{
    QStringList ids;
    for (const Workflow &w : workflows) {
        ids.append(w.id);
        collectActionIds(w.actions, ids);
    }
    return ids;
}

// Two workflows, one with an e-mail action inside an If branch.
QList<Workflow> sample()
{
    SendEmailAction email;
    email.smtpHost = QStringLiteral("mail.test");
    email.password = QStringLiteral("secret");
    IfAction branch;
    branch.condition.value = QStringLiteral("A1");
    branch.thenActions = {RuleAction(email)};
    branch.elseActions = {RuleAction(DelayAction{})};
    return {Workflow(QStringLiteral("Type it"), newUuid(), true, {RuleAction(branch)}),
            Workflow(QStringLiteral("Old"), newUuid(), false, {RuleAction(DelayAction{})})};
}

// Without ids and passwords, which a file does not carry over.
Json contentOf(const Workflow &w)
{
    Json j = w.toJson();
    j.erase("id");
    std::function<void(Json &)> strip = [&](Json &actions) {
        for (Json &a : actions) {
            a.erase("id");
            for (const char *key : {"then", "else"}) {
                if (a.contains(key)) {
                    strip(a[key]);
                }
            }
        }
    };
    strip(j["actions"]);
    return j;
}

TEST(WorkflowFileTest, RoundTripKeepsContentAndOrderWithNewIdsEverywhere)
{
    const QList<Workflow> original = sample();
    const QByteArray bytes = workflowfile::encode(original);
    EXPECT_TRUE(bytes.startsWith(R"({"tww_version":2,"workflows":[{"id":")")) << bytes.constData();
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains("secret")); // passwords never travel in a file

    const auto imported = workflowfile::decode(bytes);
    ASSERT_TRUE(imported);
    ASSERT_EQ(imported->size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(contentOf(imported->at(i)), contentOf(original.at(i)));
    }
    // No id of the file survives, so an import never shares an e-mail password
    // key (or anything else) with the workflow it was exported from.
    const QStringList before = allIds(original);
    const QStringList after = allIds(*imported);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(QSet<QString>(after.cbegin(), after.cend()).size(), after.size());
    for (const QString &id : after) {
        EXPECT_FALSE(before.contains(id)) << qPrintable(id);
    }
    // The same file imported twice gives different workflows again.
    EXPECT_NE(workflowfile::decode(bytes)->first().id, imported->first().id);
}

TEST(WorkflowFileTest, OlderFormCarriesOneWorkflowAndMayLackItsId)
{
    for (const char *text : {R"({"workflow":{"name":"One","actions":[]}})",
                             R"({"tww_version":1,"workflow":{"id":"x","name":"One"}})",
                             R"({"tww_version":0,"workflow":{"id":"x","name":"One"},
                                 "workflows":[{"id":"y","name":"Ignored"}]})"}) {
        SCOPED_TRACE(text);
        const auto imported = workflowfile::decode(text);
        ASSERT_TRUE(imported);
        ASSERT_EQ(imported->size(), 1);
        EXPECT_EQ(imported->first().name, u"One"_s);
        EXPECT_NE(imported->first().id, u"x"_s);
    }
}

TEST(WorkflowFileTest, InvalidFilesAreRefusedWhole)
{
    for (const char *text : {
             "",
             "not json",
             "[]",
             R"({"tww_version":2})",
             R"({"tww_version":2,"workflows":{}})",
             R"({"tww_version":"2","workflows":[]})",
             R"({"tww_version":1})",
             R"({"workflow":[]})",
             // One bad workflow spoils the whole file.
             R"({"tww_version":2,"workflows":[{"name":"ok"},5]})",
             R"({"tww_version":2,"workflows":[{"name":"a","actions":[{"type":"nope","id":"1"}]}]})",
             R"({"tww_version":2,"workflows":[{"name":5}]})",
             R"({"tww_version":2,"workflows":[{"name":"a","actions":"none"}]})",
             "{\"tww_version\":2,\"workflows\":[{\"name\":\"\xC3\x28\"}]}",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(workflowfile::decode(text));
    }
}

// If actions nested far deeper than the decoder may recurse: refused, not a crash.
TEST(WorkflowFileTest, DeepNestingIsRefused)
{
    const auto nested = [](int depth) {
        QByteArray inner = R"({"type":"delay","id":"d"})";
        for (int i = 0; i < depth; ++i) {
            inner = R"({"type":"if","id":"i","then":[)" + inner + "]}";
        }
        return R"({"tww_version":2,"workflows":[{"name":"deep","actions":[)" + inner + "]}]}";
    };
    EXPECT_TRUE(workflowfile::decode(nested(20)));
    EXPECT_FALSE(workflowfile::decode(nested(10'000)));
}

TEST(WorkflowFileTest, ByteOrderMarkIsAccepted)
{
    const auto imported = workflowfile::decode("\xEF\xBB\xBF"
                                               R"({"tww_version":2,"workflows":[{"name":"A"}]})");
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->first().name, u"A"_s);
}

TEST(WorkflowFileTest, FilesAreWrittenWholeAndReadBackWithinTheSizeCap)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"set.tww"_s);
    const QList<Workflow> workflows = sample();
    EXPECT_FALSE(workflowfile::writeFile(path, workflows));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), workflowfile::encode(workflows));
    const auto read = workflowfile::readFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 2);

    EXPECT_TRUE(workflowfile::writeFile(dir.filePath(u"missing/set.tww"_s), sample()));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"missing/set.tww"_s)));
    EXPECT_FALSE(workflowfile::readFile(dir.filePath(u"absent.tww"_s)));

    // A 100 MB file is refused without being read.
    QFile big(dir.filePath(u"big.tww"_s));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(workflowfile::encode(sample()));
    ASSERT_TRUE(big.resize(100LL * 1024 * 1024));
    big.close();
    EXPECT_FALSE(workflowfile::readFile(big.fileName()));
}

TEST(WorkflowFileTest, ProposedFileName)
{
    EXPECT_EQ(
        workflowfile::proposedFileName({Workflow(QStringLiteral(R"(a/b:c\d*e?f"g<h>i|j k.l)"))}),
        u"a_b_c_d_e_f_g_h_i_j k.l.tww"_s);
    EXPECT_EQ(workflowfile::proposedFileName(sample()), u"workflows.tww"_s);
}

} // namespace

// The editor's compiled-in content: the function help and the code samples.
// Read here with a reader of the documented file forms of its own, so a
// slip in the dialog's readers does not hide a slip in the files.

#include "NativeScriptObject.h"
#include "ExpressionEditorResources.h"

#include "native/CodeGeneratorLLVM.h"
#include "runtime/CoreStandartLibrary.h"
#include "runtime/FunctionSignatureCatalog.h"
#include "ast/CodeMessageList.h"
#include "script/PascalWrapper.h"

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// Checks the editor's built-in function help and code samples against the lists written out here,
// the signature catalogue, the runtime's entry table and the real compiler. Two readers turn the
// Qt resources into plain records, and the tests read them afresh after the fixture has registered
// the resources. Order matters in the comparisons with the written lists, while the catalogue is
// compared as a set. A new function or sample therefore means changing the lists and the fixed
// counts together.
struct HelpEntry
{
    QString category;
    QString name;
    QString text;
};

struct HelpFile
{
    // Tells a resource that could not be opened from one that is there but holds no entries.
    bool opened = false;
    // Headings in the order they first appear, each listed once.
    QStringList categories;
    std::vector<HelpEntry> entries;
};

// Goes through the file line by line and carries the current category along, so an entry belongs
// to the nearest heading above it. Entries before the first heading get an empty category.
HelpFile readHelpFile()
{
    HelpFile help;
    QFile file(QStringLiteral(":/ExpressionEditor/help/functions_ru.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return help;
    help.opened = true;
    QString category;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Trimming comes first, so indented comments and headings are recognised as well.
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            category = line.mid(1, line.size() - 2).trimmed();
            // A repeated heading becomes current again but is not listed twice; "[]" resets the
            // category to empty and is not listed.
            if (!category.isEmpty() && !help.categories.contains(category))
                help.categories << category;
            continue;
        }
        // The first equals sign divides the line, so the help text may contain more of them. In
        // "Expt=x=y" it is at 4, giving the name "Expt" and the text "x=y".
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips lines without an equals sign, where the index is -1, and lines with nothing before
        // it, where it is 0.
        if (eq <= 0)
            continue;
        help.entries.push_back({category, line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return help;
}

// Cuts at the first bracket, so "Pow(a, b)" gives "Pow". Without a bracket the index is -1, for
// which left() returns the whole string.
QString catalogueName(const QString& signature)
{
    return signature.left(signature.indexOf(QLatin1Char('('))).trimmed();
}

class EditorContent : public ::testing::Test
{
protected:
    // Runs before each test and so several times in one process; registering again must do no
    // harm. The readers' ":/" paths depend on it.
    void SetUp() override { registerExpressionEditorResources(); }
};

// The categories and names in the order the reference lists them.
const char* const expectedCategories[][2] = {
    {"Математика", "Sin Cos Tan Sqr Sqrt Abs Pow Expt Xpy Asin Asn Acos Acs Atan Atn Atan2 Ln Log Exp Div Mod Sub "
                   "Neg Rol Ror Shl Shr Deg Rad BoolToInt IntToBool BoolToInt64 IntToBool64 IntToFloat FloatToInt "
                   "Limit Trunc Sel Len Move Rand RandMax"},
    {"Время", "Now GetTickCount SecondsBetween MkTime NowDateGmt NowDateGmt_local ConvertToLocal UnpackDateTime "
              "DateTimeToString msleep"},
    {"Сборка 32-битных значений из двух 16-битных слов (Modbus)", "ReadInt ReadFloat"},
    {"Строки", "GetStringSize CatString Str_Cmp Str_To_Lower"},
    {"Память", "Mem_Alloc Mem_Realloc MemSet MemMove Mem_Cmp Mem_Check_Zero Mem_Not Mem_Xor Mem_And Malloc Free"},
    {"Retain / External память, контекст",
     "GetRetainMemory CheckExistRetainMemory GetExternalMemory CheckFirstCreateExternalMemory RegisterQualifier"},
    {"Сообщения, пакеты, теги",
     "Message_SetState Message_SetTime Package_Init Package_Buffer_Init Package_Send Package_SendIfChanged "
     "Package_IsConnected Package_IsBusy Package_IsError Package_HasData Package_HasDataAck Package_Ack Tag_SetTime "
     "Tag_Uid_SetTime"},
    {"Файлы", "SaveToFile ReadFromFile"},
    {"Сеть: multicast", "Create_MulticastReceiverV1 Create_MulticastReceiverV3 MulticastReceive "
                        "Free_MulticastReceiver Create_MulticastSender MulticastSend Free_MulticastSender"},
    {"Сеть: broadcast", "Create_BroadcastReceiver BroadcastReceive Free_BroadcastReceiver Create_BroadcastSender "
                        "BroadcastSend Free_BroadcastSender"},
    {"Сеть: обычный UDP (unicast)", "Create_UdpSender Create_UdpSenderV2 UdpSend UdpSendTo Free_UdpSender "
                                    "Create_UdpReceiver UdpReceive Udp_LastSourceIP Udp_LastSourcePort "
                                    "Free_UdpReceiver"},
    {"Базы данных (cppdb)",
     "Connect_DB Create_DB_Statement Free_DB_Statement Bin_DB_Int32 Bin_DB_UInt32 Bin_DB_Int64 Bin_DB_UInt64 "
     "Bin_DB_Float32 Bin_DB_Float64 Bin_DB_String Bin_DB_Date Exec_DB Reset_DB Get_Result_DB Result_DB_Next "
     "Result_DB_Int32 Result_DB_UInt32 Result_DB_Int64 Result_DB_UInt64 Result_DB_Float32 Result_DB_Float64 "
     "Result_DB_String Free_Result_DB"},
    {"Устройства Velmar",
     "Get_Protocol Find_Interface Find_Interface_FullPath Get_Interface_Count Get_Interface Get_Interface_Name "
     "SetPause_Interface IsPause_Interface Set_SpecCommand_Interface Begin_Raw_Command_Interface "
     "Try_Get_Raw_Response_Interface Find_Device Find_Device_FullPath Get_Device_Count Get_Device Get_Device_Name "
     "SetTask_Device Add_UShortValue_Device Add_UShortEmptyValue_Device GetResult_UShortValue_Device "
     "Clear_AllValues_Device SetPause_Device IsPause_Device"},
};

TEST_F(EditorContent, HelpFileHoldsTheListedEntriesInOrder)
{
    const HelpFile help = readHelpFile();
    ASSERT_TRUE(help.opened);
    // Fatal, because the loop below uses one index for both lists and would run past the end of a
    // shorter one.
    ASSERT_EQ(help.entries.size(), 159u);

    QStringList categories;
    std::vector<HelpEntry> expected;
    for (const auto& row : expectedCategories) {
        const QString category = QString::fromUtf8(row[0]);
        categories << category;
        // The names are divided by single blanks. Where a list goes over several literals, each
        // but the last must end in a blank, or two names would fuse and the count of 159 below
        // would be wrong.
        for (const QString& name : QString::fromUtf8(row[1]).split(QLatin1Char(' ')))
            expected.push_back({category, name, QString()});
    }
    ASSERT_EQ(expected.size(), 159u);
    EXPECT_EQ(help.categories, categories);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(help.entries[i].name, expected[i].name) << "entry " << i;
        EXPECT_EQ(help.entries[i].category, expected[i].category) << expected[i].name.toStdString();
        // The expected records carry no text; the help just has to have some.
        EXPECT_FALSE(help.entries[i].text.isEmpty()) << expected[i].name.toStdString();
    }
}

TEST_F(EditorContent, HelpNamesAreTheSignatureCatalogue)
{
    QSet<QString> help;
    for (const HelpEntry& entry : readHelpFile().entries)
        help.insert(entry.name);
    QSet<QString> catalogue;
    for (const QString& line : functionSignatureCatalog())
        catalogue.insert(catalogueName(line));
    // The file holds 159 entries, so 159 different names also means that no function is described
    // twice.
    EXPECT_EQ(help.size(), 159);
    // Comparing sets works both ways: it finds help without a signature as well as a signature
    // without help.
    EXPECT_EQ(help, catalogue);
}

// A name the runtime entry table lacks cannot be linked; its help must say
// so, and the help of every callable name must not.
TEST_F(EditorContent, HelpTellsWhichNamesCannotBeCalled)
{
    // This phrase says that the function cannot be called from compiled scripts. The help must use
    // exactly these words, since the test searches for them literally.
    const QString notCallable = QStringLiteral("из компилируемых скриптов её вызвать нельзя");
    const CoreStandartLibrary& table = CoreStandartLibrary::shared();
    int missing = 0;
    for (const HelpEntry& entry : readHelpFile().entries) {
        const bool callable = table.hasEntry(entry.name.toStdString());
        missing += callable ? 0 : 1;
        // One comparison covers both mistakes: a missing warning on a name that cannot be called,
        // and a warning on one that can.
        EXPECT_EQ(entry.text.contains(notCallable), !callable) << entry.name.toStdString();
    }
    // Asn Acs Atn Div Sub Shl Shr Rad Limit Move ReadFloat
    EXPECT_EQ(missing, 11);
}

TEST_F(EditorContent, SynonymsPointToEachOther)
{
    QHash<QString, QString> texts;
    for (const HelpEntry& entry : readHelpFile().entries)
        texts.insert(entry.name, entry.text);
    // Groups of two are filled up with a null pointer, which both loops below have to skip.
    const char* const groups[][3] = {
        {"Pow", "Expt", "Xpy"}, {"Asin", "Asn", nullptr}, {"Acos", "Acs", nullptr}, {"Atan", "Atn", nullptr}};
    for (const auto& group : groups) {
        for (const char* name : group) {
            if (!name)
                continue;
            // One mention of another member is enough. The text of Expt names Pow but not Xpy and
            // still passes.
            bool names = false;
            for (const char* other : group) {
                // A name found in its own text does not count, or a text that merely repeats its
                // name would pass.
                if (other && QLatin1String(other) != QLatin1String(name))
                    names = names || texts.value(QLatin1String(name)).contains(QLatin1String(other));
            }
            EXPECT_TRUE(names) << name << ": " << texts.value(QLatin1String(name)).toStdString();
        }
    }
    EXPECT_EQ(texts.value(QStringLiteral("Expt")), QStringLiteral("Возведение a в степень b. Синоним Pow."));
}

// ---- Samples ------------------------------------------------------------------

struct SampleFile
{
    QString file;
    QString title;
    QString text; // CR LF line ends, the first line taken off
    // Stays false both for a file that could not be opened and for one whose first line is not a
    // title line.
    bool headed = false;
};

std::vector<SampleFile> readSampleFiles()
{
    std::vector<SampleFile> samples;
    QDir dir(QStringLiteral(":/ExpressionEditor/samples/"));
    // Sorting by name makes the number at the front of each file name decide the order, which the
    // table of expected samples follows.
    for (const QString& name : dir.entryList({QStringLiteral("*.pas")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        SampleFile sample;
        sample.file = name;
        // Opened without the Text flag, unlike the help file, so that the CR LF line ends survive
        // and can be checked.
        if (file.open(QIODevice::ReadOnly)) {
            QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
            // split() returns at least one element even for empty data, so there is a first line
            // to take.
            const QString first = lines.takeFirst().trimmed();
            // The whole first line has to match: "/// ST: While do" gives the title "While do".
            // Without a match captured(1) is empty, and so is the title.
            static const QRegularExpression head(QStringLiteral("\\A///\\s*ST:\\s*(.*)\\z"));
            const QRegularExpressionMatch match = head.match(first);
            sample.headed = match.hasMatch();
            sample.title = match.captured(1).trimmed();
            sample.text = lines.join(QStringLiteral("\r\n"));
        }
        // Added even when opening failed, so the count stays right and the test can name the file
        // at fault.
        samples.push_back(sample);
    }
    return samples;
}

// In the sorted order of the files, because the test compares by position. The four titles that
// begin with an underscore are group headings.
const char* const expectedSamples[][2] = {
    {"00_Title_1.pas", "_____Объявление программ,Функций, FB"},
    {"01_program.pas", "программа"},
    {"02_FunctionBlock.pas", "Функциональный блок (Function_Block)"},
    {"03_Function.pas", "Функция (Function)"},
    {"04_Title_2.pas", "___________Объявление переменных"},
    {"05_Var_Input_Ouput.pas", "Входные/выходные (Input/Output) переменные"},
    {"06_Var_External.pas", "Внешние(External) переменные"},
    {"07_Var_Input.pas", "Входные (Input) переменные"},
    {"08_Var_Retain.pas", "Retain переменные"},
    {"09_Var.pas", "Внутренние(Var) переменные"},
    {"10_Title_3.pas", "___________Конструкции"},
    {"11_While_do.pas", "While do"},
    {"12_For_to_do.pas", "For to do"},
    {"13_Case.pas", "Case Of"},
    {"14_if_else.pas", "IF-ELSE"},
    {"15_WriteLN.pas", "WriteLn"},
    {"29_Title_4.pas", "___________Примеры использования"},
    {"30_hello_world.pas", "Hello, world!"},
    {"31_While_Examp.pas", "While do - пример использования"},
    {"32_For_Examp.pas", "For to do - пример использования"},
    {"33_if_Examp.pas", "IF-ELSE - пример использования"},
    {"34_Function_Examp.pas", "WriteLn"},
    {"35_FB_Examp.pas", "Case Of"},
    {"36_Class_Examp.pas", "CLASS пример"},
    {"37_TagsGen_Examp.pas", "Tag generation"},
};

TEST_F(EditorContent, SamplesAreTheListedFilesWithTheirTitles)
{
    const std::vector<SampleFile> samples = readSampleFiles();
    // Fatal, because the loop uses the same index for the samples and for the 25 rows of the
    // table.
    ASSERT_EQ(samples.size(), 25u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].file, QString::fromUtf8(expectedSamples[i][0]));
        EXPECT_TRUE(samples[i].headed) << samples[i].file.toStdString();
        EXPECT_EQ(samples[i].title, QString::fromUtf8(expectedSamples[i][1]));
        // Group headings are the title line alone.
        EXPECT_EQ(samples[i].title.startsWith(QLatin1Char('_')), samples[i].text.trimmed().isEmpty())
            << samples[i].file.toStdString();
        // CR LF only: a bare LF would stay inside one line of the reader.
        EXPECT_FALSE(QString(samples[i].text).remove(QStringLiteral("\r\n")).contains(QLatin1Char('\n')))
            << samples[i].file.toStdString();
    }
}

TEST_F(EditorContent, SamplesShowWhatTheirTitlesName)
{
    const std::vector<SampleFile> samples = readSampleFiles();
    ASSERT_EQ(samples.size(), 25u);
    QHash<QString, QString> text;
    for (const SampleFile& sample : samples)
        text.insert(sample.file, sample.text);
    // A file may have several rows when it has to show several things. The blank in "FUNCTION "
    // matters: without it FUNCTION_BLOCK would match too.
    const char* const shows[][2] = {
        {"01_program.pas", "PROGRAM"},          {"02_FunctionBlock.pas", "FUNCTION_BLOCK"},
        {"03_Function.pas", "FUNCTION "},       {"05_Var_Input_Ouput.pas", "VAR_IN_OUT"},
        {"06_Var_External.pas", "VAR_EXTERNAL"}, {"07_Var_Input.pas", "VAR_INPUT"},
        {"08_Var_Retain.pas", "VAR_RETAIN"},    {"09_Var.pas", "VAR\r\n"},
        {"11_While_do.pas", "WHILE"},           {"12_For_to_do.pas", "FOR "},
        {"13_Case.pas", "CASE "},               {"14_if_else.pas", "ELSE"},
        {"15_WriteLN.pas", "writeln("},         {"30_hello_world.pas", "writeln('Hello, world!')"},
        {"31_While_Examp.pas", "WHILE"},        {"32_For_Examp.pas", "FOR "},
        {"33_if_Examp.pas", "ELSE"},            {"34_Function_Examp.pas", "writeln("},
        {"34_Function_Examp.pas", "END_FUNCTION"}, {"35_FB_Examp.pas", "FUNCTION_BLOCK"},
        {"35_FB_Examp.pas", "CASE "},           {"36_Class_Examp.pas", ": CLASS"},
        {"37_TagsGen_Examp.pas", "<tag>"},
    };
    // A file that is missing gives an empty text, which contains none of the words, so its row
    // fails.
    for (const auto& row : shows)
        EXPECT_TRUE(text.value(QLatin1String(row[0])).contains(QLatin1String(row[1]))) << row[0] << " " << row[1];
}

// Every sample, inserted as the editor inserts it (without "|||"), builds a
// module for the configurator's own architecture with no error.
TEST_F(EditorContent, EverySampleCompiles)
{
    int compiled = 0;
    for (const SampleFile& sample : readSampleFiles()) {
        // Group headings have no code to compile.
        if (sample.text.trimmed().isEmpty())
            continue;
        // Each sample gets a folder of its own, so a module found there can come from no other
        // sample. It is declared before the script object and thus removed after it.
        QTemporaryDir project;
        ASSERT_TRUE(project.isValid());
        const std::unique_ptr<PascalWrapper> object = nativeScriptObject(project);
        PascalWrapper& script = *object;
        // The id is the file name without its ending: "11_While_do.pas" must leave the module
        // DOF_11_While_do.ubjson.
        const QString id = QFileInfo(sample.file).completeBaseName();
        const QString text = QString(sample.text).remove(QStringLiteral("|||"));
        const bool ok = script.compileSource(text, id);
        QStringList errors;
        for (const AST::CodeMessage& message : script.messages().messages()) {
            // Warnings are let through; a sample fails on messages of error severity.
            if (message.severity == AST::CodeMessage::Error)
                errors << message.text;
        }
        EXPECT_TRUE(ok && script.isBuilt() && errors.isEmpty())
            << sample.file.toStdString() << ": " << script.buildError().toStdString() << " "
            << errors.join(QStringLiteral("; ")).toStdString();
        EXPECT_TRUE(QFile::exists(project.filePath(QStringLiteral("scripts/DOF/DOF_%1.ubjson").arg(id))))
            << sample.file.toStdString();
        ++compiled;
    }
    // The 25 files less the four headings. Without this check an empty list of samples would pass.
    EXPECT_EQ(compiled, 21);
}

} // namespace

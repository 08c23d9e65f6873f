// Registration into the registry file, read back by Python's configparser.
#include "ModuleHarness.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each pair is a class id and the default text expected under its key. expectClasses compares that
// text exactly, so the mix of "class" and "Class" matters.
const char* const classKeys[][2] = {
    {"{567F3077-D353-4DB7-A936-B49D25D89BDD}", "ConfTreeNode class"},
    {"{0E4E8D0E-208F-4097-BAB5-9FC754C8C510}", "VelmarConfigure class"},
    {"{0F89F845-90BE-4EE6-AFAC-3AA9E3756281}", "TagConnector Class"},
    {"{5B98B9DB-9DDE-495F-A5C4-CB5AFAA52F37}", "VelmarObject Class"},
    {"{5E15BAD1-5B28-487A-A4F4-C4D7A31C37A2}", "MessageConnector Class"},
};

// Gives each test its own temporary directory and registry file, and points the module at that
// file through VELMAR_REGISTRY_FILE. The tests call the module's entry points and then judge the
// file through read(), so a mistake shared by the module's own reader and writer cannot hide. The
// file does not exist at the start: a test that needs earlier contents writes them itself.
class RegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here ends SetUp and keeps the test body from running, so no test goes on
        // without a directory, a loaded module or a module path.
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath("registry.ini").toStdString();
        // The variable stays set for the whole test, and the children forked by inChild inherit
        // it, so they work on the same file.
        setenv("VELMAR_REGISTRY_FILE", file.c_str(), 1);
        ASSERT_TRUE(ModuleApi::shared().handle);
        char buf[4096];
        // The registered path is compared as text, so symbolic links and relative parts are
        // resolved first.
        ASSERT_TRUE(realpath(VELMAR_CONNECTOR_SO, buf));
        modulePath = buf;
    }
    void TearDown() override { unsetenv("VELMAR_REGISTRY_FILE"); }

    // Returns an object keyed by full section name, each value being an object of that section's
    // entries, with "@" as the default one. A reader that fails is reported without stopping the
    // test, and output that is not JSON gives an empty object, so later lookups yield empty
    // strings instead of crashing.
    QJsonObject read()
    {
        int status = 0;
        std::string out = runCommand(std::string(SCADA_PYTHON " " SCADA_SOURCE_DIR "/VelmarConnector/tests/peers/read_registry.py ") + file,
                                     &status);
        EXPECT_EQ(status, 0) << out;
        return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    }

    // Runs f in a child process, where a per-user switch does not outlive it.
    static HRESULT inChild(const std::function<HRESULT()>& f)
    {
        // The pipe carries the HRESULT back, since an exit status keeps just 8 bits of it.
        int pipeFd[2];
        if (pipe(pipeFd) != 0)
            return E_FAIL;
        pid_t pid = fork();
        if (pid == 0) {
            HRESULT hr = f();
            (void)!::write(pipeFd[1], &hr, sizeof hr);
            // Leaves at once: returning would run the rest of the test a second time in the child,
            // and a normal exit would run the exit handlers copied from the parent.
            _exit(0);
        }
        // The parent must drop its own write end, or the read below would wait forever for a child
        // that died without writing.
        close(pipeFd[1]);
        HRESULT hr = E_UNEXPECTED;
        // A child that ends before it has written gives a short read, which counts as E_UNEXPECTED
        // and so fails a comparison with S_OK.
        if (::read(pipeFd[0], &hr, sizeof hr) != sizeof hr)
            hr = E_UNEXPECTED;
        close(pipeFd[0]);
        int status = 0;
        // Collects the child so that no zombie is left. Its exit status is not examined, because
        // the HRESULT already tells the outcome.
        waitpid(pid, &status, 0);
        return hr;
    }

    // Checks a complete registration below root, which is either a hive or a path inside one. With
    // "HKEY_CURRENT_USER\Software\Classes" the first class is looked up at
    // "HKEY_CURRENT_USER\Software\Classes\CLSID\{567F3077-...}". A missing section reads as an
    // empty object, so it shows up as a text mismatch.
    void expectClasses(const QJsonObject& reg, const std::string& root)
    {
        for (const auto& k : classKeys) {
            std::string key = root + "\\CLSID\\" + k[0];
            QJsonObject cls = reg.value(QString::fromStdString(key)).toObject();
            EXPECT_EQ(cls.value("@").toString().toStdString(), k[1]) << key;
            QJsonObject inproc = reg.value(QString::fromStdString(key + "\\InprocServer32")).toObject();
            EXPECT_EQ(inproc.value("@").toString().toStdString(), modulePath);
            EXPECT_EQ(inproc.value("ThreadingModel").toString(), "Apartment");
            EXPECT_EQ(reg.value(QString::fromStdString(key + "\\TypeLib")).toObject().value("@").toString(),
                      "{4D8D8F06-6386-43AC-A83C-498CB1B29DDA}");
            EXPECT_EQ(reg.value(QString::fromStdString(key + "\\Version")).toObject().value("@").toString(), "1.0");
            // This key is a bare marker, so its presence is checked and not a value.
            EXPECT_TRUE(reg.contains(QString::fromStdString(key + "\\Programmable"))) << key;
        }
        // Looks through the whole file, not just below root, so a ProgID or AppID section in
        // another hive fails too.
        for (const QString& section : reg.keys()) {
            EXPECT_FALSE(section.contains("ProgID", Qt::CaseInsensitive)) << section.toStdString();
            EXPECT_FALSE(section.contains("AppID", Qt::CaseInsensitive)) << section.toStdString();
        }
        // The path below the library id is version, language and platform, here 1.0, 0 and win32.
        // Its value must be the same module path as in InprocServer32.
        std::string lib = root + "\\TypeLib\\{4D8D8F06-6386-43AC-A83C-498CB1B29DDA}\\1.0";
        EXPECT_EQ(reg.value(QString::fromStdString(lib + "\\0\\win32")).toObject().value("@").toString().toStdString(),
                  modulePath);
        EXPECT_EQ(reg.value(QString::fromStdString(root + "\\Interface\\{397C3D9A-B9B7-4E63-B3AB-92D1417894DF}"))
                      .toObject().value("@").toString(), "IConfTreeNode");
    }

    // Deletes the directory and the registry file in it when the fixture is destroyed.
    QTemporaryDir dir;
    std::string file;
    std::string modulePath;
};

TEST_F(RegistrationTest, RegisterTwiceUnregisterOnce)
{
    const ModuleApi& api = ModuleApi::shared();
    ASSERT_EQ(api.registerServer(), S_OK);
    QJsonObject first = read();
    expectClasses(first, "HKEY_CLASSES_ROOT");
    ASSERT_EQ(api.registerServer(), S_OK);
    // Compares the complete parsed contents, so a changed value is caught as well as an added
    // section.
    EXPECT_EQ(read(), first) << "a second registration leaves one set of keys";

    // One call must undo both registrations: they are not counted.
    ASSERT_EQ(api.unregisterServer(), S_OK);
    QJsonObject after = read();
    // The CLSID key itself stays and just its subkeys go. This also proves that the reader
    // returned something, as the loop below would pass on an empty object.
    EXPECT_TRUE(after.contains("HKEY_CLASSES_ROOT\\CLSID"));
    for (const QString& section : after.keys()) {
        EXPECT_FALSE(section.startsWith("HKEY_CLASSES_ROOT\\CLSID\\")) << section.toStdString();
        EXPECT_FALSE(section.contains("4D8D8F06")) << section.toStdString();
        EXPECT_FALSE(section.startsWith("HKEY_CLASSES_ROOT\\Interface\\")) << section.toStdString();
    }
}

TEST_F(RegistrationTest, OtherKeysSurviveRegistrationAndUnregistration)
{
    {
        // The inner block closes the stream, so the text is on disk before the module opens the
        // file.
        std::ofstream out(file);
        out << "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-1111-2222-3333-444444444444}]\n@=Somebody else\n"
               "[HKEY_CURRENT_USER\\Software\\Other]\nname=a=b;c\n";
    }
    const ModuleApi& api = ModuleApi::shared();
    ASSERT_EQ(api.registerServer(), S_OK);
    ASSERT_EQ(api.unregisterServer(), S_OK);
    QJsonObject reg = read();
    EXPECT_EQ(reg.value("HKEY_CLASSES_ROOT\\CLSID\\{00000000-1111-2222-3333-444444444444}").toObject().value("@"),
              "Somebody else");
    // The value holds "=" and ";" on purpose: just the first "=" of a line separates name from
    // value, and a ";" inside a value starts no comment.
    EXPECT_EQ(reg.value("HKEY_CURRENT_USER\\Software\\Other").toObject().value("name"), "a=b;c");
}

TEST_F(RegistrationTest, MalformedRegistryFileIsLeftAlone)
{
    // The header lacks its closing bracket and the next line has no "=". Registration must fail
    // without rewriting the file, because saving a half-understood one would lose its contents.
    const std::string text = "[HKEY_CLASSES_ROOT\\CLSID\nnot a line\n";
    {
        std::ofstream out(file);
        out << text;
    }
    EXPECT_TRUE(FAILED(ModuleApi::shared().registerServer()));
    std::ifstream in(file);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, text);
}

// Only the whole word "user", in any mix of case, selects the per-user hive: "use" and "users"
// fall back to HKEY_CLASSES_ROOT, as does a null command line.
TEST_F(RegistrationTest, InstallChoosesTheHive)
{
    struct Case {
        BOOL install;
        const char16_t* commandLine;
        const char* root; // null: nothing registered
    };
    const Case cases[] = {
        {TRUE, u"user", "HKEY_CURRENT_USER\\Software\\Classes"},
        {TRUE, u"USER", "HKEY_CURRENT_USER\\Software\\Classes"},
        {TRUE, u"UsEr", "HKEY_CURRENT_USER\\Software\\Classes"},
        {TRUE, u"users", "HKEY_CLASSES_ROOT"},
        {TRUE, u"use", "HKEY_CLASSES_ROOT"},
        {TRUE, nullptr, "HKEY_CLASSES_ROOT"},
        {FALSE, u"user", nullptr},
        {FALSE, nullptr, nullptr},
    };
    const ModuleApi& api = ModuleApi::shared();
    for (const Case& c : cases) {
        std::string what = c.commandLine ? narrow(c.commandLine) : "(null)";
        // Each case starts without a file, or sections left by the previous case would fail the
        // check for the other hive.
        std::remove(file.c_str());
        // An earlier registration in the same hive, which an uninstall must remove.
        if (!c.install) {
            ASSERT_EQ(inChild([&] { return api.install(TRUE, c.commandLine); }), S_OK) << what;
        }
        // Each call runs in its own child, so the per-user switch set by a "user" case cannot leak
        // into the next one.
        ASSERT_EQ(inChild([&] { return api.install(c.install, c.commandLine); }), S_OK) << what;
        QJsonObject reg = read();
        if (c.root) {
            expectClasses(reg, c.root);
            // The two directions differ: for the machine-wide case no section at all may lie in
            // the user's hive, while for a per-user case just class subkeys are forbidden in
            // HKEY_CLASSES_ROOT.
            std::string other = std::string(c.root) == "HKEY_CLASSES_ROOT" ? "HKEY_CURRENT_USER" : "HKEY_CLASSES_ROOT\\CLSID\\";
            for (const QString& section : reg.keys())
                EXPECT_FALSE(section.startsWith(QString::fromStdString(other))) << what << " " << section.toStdString();
        } else {
            // These digits begin the first id in classKeys, whose sections stand for the
            // registration as a whole.
            for (const QString& section : reg.keys())
                EXPECT_FALSE(section.contains("567F3077")) << what << " " << section.toStdString();
        }
    }
}

} // namespace

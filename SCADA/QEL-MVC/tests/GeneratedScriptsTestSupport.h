#pragma once

#include "ProjectTestSupport.h"

#include <export/GeneratedScriptsCompiler.h>
#include <items/CellText.h>

#include <QObject>
#include <QRegularExpression>
#include <QStringList>

#include <memory>

// Stands in for the script toolchain: keeps what it was asked to compile and
// succeeds or fails as told. A statement is one assignment when it holds no
// ";" (the real check parses it; the configurator's tests run that one).
class FakeScriptsCompiler : public GeneratedScriptsCompiler
{
public:
    bool isSingleAssignment(const QString& statement) override
    {
        checked << statement;
        return !statement.contains(QLatin1Char(';'));
    }
    bool compile(const Program& program, QStringList& messages) override
    {
        programs << program;
        if (fail)
            messages = errors;
        return !fail;
    }
    int optionWord(PascalWrapper* script) const override { return words.value(script, 0); }
    void setOptionWord(PascalWrapper* script, int word) override
    {
        words[script] = word;
        wordHistory << word;
    }

    QList<Program> programs;
    QStringList checked;
    QStringList errors;
    bool fail = false;
    QHash<PascalWrapper*, int> words;
    QList<int> wordHistory;
};

// Identifiers as the script scanner reports them.
class WordScanner : public ExpressionScanner
{
public:
    QList<ExpressionToken> scanExpression(const QString& text) override
    {
        static const QRegularExpression word(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
        QList<ExpressionToken> tokens;
        QRegularExpressionMatchIterator it = word.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            ExpressionToken token;
            token.kind = ExpressionToken::Identifier;
            token.start = m.capturedStart();
            token.length = m.capturedLength();
            tokens << token;
        }
        return tokens;
    }
};

// A project over the shipped definitions and the expression test protocol,
// with the fake compiler installed and the manager's messages collected.
class GeneratedScriptsFixture : public ProjectModelTest
{
protected:
    static void SetUpTestSuite()
    {
        loadShipped({QStringLiteral(SCADA_TEST_DATA_DIR "/generated_scripts/genexpr_m.yaml")});
    }

    void SetUp() override
    {
        ProjectModelTest::SetUp();
        manager->setProject(QString(), project.path(), false);
        compiler = std::make_shared<FakeScriptsCompiler>();
        GeneratedScriptsCompiler::install(compiler);
        setExpressionScannerFactory([] { return std::make_unique<WordScanner>(); });
        connection = QObject::connect(manager, &ConfigurationManager::Message,
                                      [this](const QString& text, const QString& extra, int severity) {
                                          reportedMessages.append({text, extra, severity});
                                      });
    }

    void TearDown() override
    {
        QObject::disconnect(connection);
        setExpressionScannerFactory({});
        GeneratedScriptsCompiler::install(nullptr);
        ProjectModelTest::TearDown();
    }

    std::shared_ptr<FakeScriptsCompiler> compiler;
    QList<ReportedMessage> reportedMessages;
    QMetaObject::Connection connection;
};

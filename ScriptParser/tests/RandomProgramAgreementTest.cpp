// Back-end agreement as a property: random well-typed programs (integers of
// every width, floats, truth values, texts, arrays, records, loops, calls and
// divisions, some by zero) print the same words on the VM and natively on
// x86-64, x86, ARM and ARM64, runtime errors included. Programs run in
// batches, one procedure each, called in turn by one main body; a batch may
// end in the one program that divides by zero.
// CTest runs a fixed-seed slice; SCRIPT_AGREEMENT_PROGRAMS=N runs N programs
// (SCRIPT_AGREEMENT_SEED picks the seed).

#include "BackEndRuns.h"
#include "CorpusOutput.h"
#include "RandomScriptPrograms.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const char* const kBackEnds[] = {"vm", "native-x86_64", "native-x86", "native-arm", "native-arm64"};

// The words a run printed, then "error:" and the runtime error's text, or
// how the run failed.
QList<QByteArray> runWords(const ProcessOutcome& outcome)
{
    QList<QByteArray> words;
    for (const QList<QByteArray>& line : outputWords(outcome.out)) {
        // The native stub's account of a record variable's registration.
        if (line.size() == 1 && line.first().startsWith("registerqualifier("))
            continue;
        words += line;
    }
    const int at = outcome.err.indexOf("Runtime error:");
    if (at >= 0) {
        const int end = outcome.err.indexOf('\n', at);
        words << "error:" + outcome.err.mid(at + 14, end < 0 ? -1 : end - at - 14).trimmed();
    } else if (outcome.exitCode != 0) {
        words << "failed:" + outcome.err.left(2000);
    }
    return words;
}

// Empty when every back end printed the VM's words, else the first
// difference.
std::string disagreement(const QString& script, const QString& folder)
{
    QList<QByteArray> reference;
    std::string report;
    for (const char* backEnd : kBackEnds) {
        ProcessOutcome outcome;
        std::string skipped;
        if (!BackEndRuns::runOn(backEnd, script, folder, outcome, skipped))
            continue;
        const QList<QByteArray> words = runWords(outcome);
        if (std::string(backEnd) == "vm") {
            reference = words;
            continue;
        }
        const int n = std::max(words.size(), reference.size());
        for (int i = 0; i < n; ++i) {
            const QByteArray left = i < words.size() ? words[i] : QByteArray("<end>");
            const QByteArray right = i < reference.size() ? reference[i] : QByteArray("<end>");
            if (!BackEndRuns::sameWord(left, right)) {
                report += std::string(backEnd) + " word " + std::to_string(i) + ": '" + left.toStdString() +
                          "' / vm '" + right.toStdString() + "'\n";
                break;
            }
        }
    }
    return report;
}

TEST(RandomProgramAgreement, EveryBackEndPrintsTheVmsWords)
{
    const char* countText = std::getenv("SCRIPT_AGREEMENT_PROGRAMS");
    const char* seedText = std::getenv("SCRIPT_AGREEMENT_SEED");
    const int programs = countText ? std::atoi(countText) : 24;
    const unsigned long long seed = seedText ? std::strtoull(seedText, nullptr, 10) : 20261219ULL;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RandomScriptPrograms::compareBatches(seed, programs, dir.path(),
                                         [&](const QString& script) { return disagreement(script, dir.path()); });
}

} // namespace

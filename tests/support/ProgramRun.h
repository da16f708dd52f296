#pragma once
// Runs one of our programs as a script would: no input, and what it said
// collected. A program that crashed or had to be stopped has no exit status
// of its own (-1 here), so it can never pass for one that ended well.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <string>

namespace solvane::test {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                             std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    const bool ended = process.waitForFinished(static_cast<int>(limit.count()));
    EXPECT_TRUE(ended) << program.toStdString() << " did not end within " << limit.count() << " ms";
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    return {ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

}  // namespace solvane::test

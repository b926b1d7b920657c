// thumbs FOLDER SIZE: the count of thumbnails the grid's loader and store took in (unreadable
// files as placeholders, other files left out), the milliseconds, and the errors.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/thumbfixtures.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

TEST(ThumbsCommand, CountsEveryImageOfTheFolder) {
    QTemporaryDir dir;
    ASSERT_EQ(
        test::WriteFixtureFolder(dir.path(), 7, {QStringLiteral("jpg"), QStringLiteral("png")})
            .size(),
        7);
    // The first two bytes are a JPEG start marker, but no picture follows. The file still counts
    // as a placeholder, which makes the expected total 7 + 1 = 8.
    QFile broken(dir.filePath(QStringLiteral("broken.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("\xFF\xD8 nothing");
    broken.close();
    // An empty text file, which must not raise the count.
    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();
    // The count must not depend on the number of workers. The option stands before the command
    // name here, which the tool must accept as well.
    for (const char* workers : {"1", "3"}) {
        const ToolRun run = RunWith({QStringLiteral("--workers"), QString::fromLatin1(workers),
                                     QStringLiteral("thumbs"), dir.path(), QStringLiteral("160")});
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        // Two lines remain, the count and the milliseconds; skipping empty parts drops the piece
        // after the final newline.
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("8"));
        bool number = false;
        // toLongLong returns 0 for text that is no number, which would pass this check alone, so
        // number is tested next.
        EXPECT_GE(lines[1].toLongLong(&number), 0);
        EXPECT_TRUE(number);
    }
}

TEST(ThumbsCommand, Errors) {
    QTemporaryDir dir;
    // Code 1 stands for a folder that cannot be used, code 2 for a wrong command line: a missing
    // size, a size of zero or one that is not a number.
    struct Case {
        QStringList args;
        int code;
    } cases[] = {
        {{QStringLiteral("thumbs"), dir.filePath(QStringLiteral("missing")), QStringLiteral("160")},
         1},
        {{QStringLiteral("thumbs"), dir.path()}, 2},
        {{QStringLiteral("thumbs"), dir.path(), QStringLiteral("0")}, 2},
        {{QStringLiteral("thumbs"), dir.path(), QStringLiteral("big")}, 2},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunWith(c.args);
        EXPECT_EQ(run.code, c.code) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
    // An empty folder has no thumbnails.
    const ToolRun run = RunWith({QStringLiteral("thumbs"), dir.path(), QStringLiteral("100")});
    EXPECT_EQ(run.code, 0);
    // Only the first line is compared, since the time after it differs between runs.
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("0\n")));
}

} // namespace
} // namespace orbipix::tool

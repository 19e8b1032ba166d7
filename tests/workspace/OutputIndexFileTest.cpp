#include "workspace/OutputIndexFile.h"

#include "TreeFixture.h"

#include <QFile>
#include <QStringList>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

using namespace kestrion;
using kestrion::test::TreeFixture;

namespace {

std::string str(const std::optional<QString>& text) {
    return text ? text->toStdString() : std::string("<nothing>");
}

} // namespace

TEST(OutputIndexFileIndexPage, prefersHtmThenHtmlAndNeedsAReadableFile) {
    EXPECT_FALSE(OutputIndexFile::pathIn(std::nullopt));

    TreeFixture tree;
    EXPECT_FALSE(OutputIndexFile::pathIn(tree.root()));
    tree.writeFile(QStringLiteral("index.html"), "<p>html</p>");
    EXPECT_EQ(str(OutputIndexFile::pathIn(tree.root())), str(tree.path(QStringLiteral("index.html"))));
    tree.writeFile(QStringLiteral("index.htm"), "<p>htm</p>");
    EXPECT_EQ(str(OutputIndexFile::pathIn(tree.root())), str(tree.path(QStringLiteral("index.htm"))));
    EXPECT_EQ(str(OutputIndexFile::pathIn(tree.root() + QLatin1Char('/'))),
              str(tree.path(QStringLiteral("index.htm"))));
}

TEST(OutputIndexFileIndexPage, aFolderPipeOrDeviceNamedLikeTheIndexIsNoPage) {
    TreeFixture tree;
    tree.makeFolder(QStringLiteral("index.htm"));
    EXPECT_FALSE(OutputIndexFile::pathIn(tree.root()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path(QStringLiteral("index.html"))).constData(), 0600), 0);
    EXPECT_FALSE(OutputIndexFile::pathIn(tree.root()));
    ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("index.html"))));
    tree.makeLink(QStringLiteral("/dev/zero"), QStringLiteral("index.html"));
    EXPECT_FALSE(OutputIndexFile::pathIn(tree.root()));
    ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("index.html"))));
    tree.writeFile(QStringLiteral("index.html"));
    EXPECT_EQ(str(OutputIndexFile::pathIn(tree.root())), str(tree.path(QStringLiteral("index.html"))));
}

TEST(OutputIndexFileIndexPage, skipsAnUnreadableIndexHtm) {
    if (test::runningAsRoot()) {
        GTEST_SKIP() << "running as root, which reads files whatever their permissions";
    }
    TreeFixture tree;
    tree.writeFile(QStringLiteral("index.htm"));
    tree.writeFile(QStringLiteral("index.html"));
    ASSERT_TRUE(QFile::setPermissions(tree.path(QStringLiteral("index.htm")), QFileDevice::Permissions()));
    EXPECT_EQ(str(OutputIndexFile::pathIn(tree.root())), str(tree.path(QStringLiteral("index.html"))));
}

TEST(OutputIndexFileClassification, comparesLowerCasedExtensions) {
    struct Case {
        const char* path;
        bool image;
        bool previewable;
        bool editable;
    };
    const Case cases[] = {
        {"logo.SVG", true, true, false},           {"a/b/photo.jpeg", true, true, false},
        {"pic.avif", true, true, false},           {"scan.TIFF", true, true, false},
        {"icon.bmp", true, true, false},           {"style.CSS", false, true, true},
        {"index.htm", false, true, true},          {"Page.HTML", false, true, true},
        {"site.webmanifest", false, false, false}, {"app.js", false, false, false},
        {"README", false, false, false},           {"folder.png/file", false, false, false},
        {"archive.html.gz", false, false, false},  {"trailing.", false, false, false},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(OutputIndexFile::isImageFile(path), c.image) << c.path;
        EXPECT_EQ(OutputIndexFile::isPreviewableWebFile(path), c.previewable) << c.path;
        EXPECT_EQ(OutputIndexFile::isSourceEditableFile(QStringLiteral("/site/") + path), c.editable) << c.path;
    }
}

TEST(OutputIndexFileReadText, fallsBackFromUtf8ToUtf16ToLossyUtf8) {
    TreeFixture tree;
    struct Case {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    const Case cases[] = {
        {"utf8.css", QByteArray("body { content: \"\xc3\xa9\"; }"), QStringLiteral("body { content: \"é\"; }")},
        {"bom8.css", QByteArray("\xef\xbb\xbfp{}"), QStringLiteral("p{}")},
        {"utf16le.htm",
         QByteArray("\xff\xfe"
                    "h\0i\0",
                    6),
         QStringLiteral("hi")},
        {"utf16be.htm", QByteArray("\xfe\xff\0h\0i", 6), QStringLiteral("hi")},
        // Odd length cannot be UTF-16: the invalid byte becomes U+FFFD.
        {"latin1.htm", QByteArray("caf\xe9!"), QStringLiteral("caf\uFFFD!")},
        {"empty.css", QByteArray(), QString()},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        tree.writeFile(name, c.bytes);
        const auto file = OutputIndexFile::readTextFile(tree.root(), tree.path(name));
        ASSERT_TRUE(file.ok()) << c.name;
        EXPECT_EQ(file.text.toStdString(), c.expected.toStdString()) << c.name;
    }
}

TEST(OutputIndexFileReadText, neverBlocksNeverLeavesTheSiteAndStopsAtTheCap) {
    TreeFixture tree;
    tree.writeFile(QStringLiteral(".git/config"), "[remote] url = https://user:token@example.invalid");
    tree.writeFile(QStringLiteral("page.htm"), "<p>in</p>");
    tree.makeFolder(QStringLiteral("folder.css"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path(QStringLiteral("pipe.htm"))).constData(), 0600), 0);
    tree.makeLink(QStringLiteral("/dev/zero"), QStringLiteral("zero.htm"));
    tree.makeLink(QStringLiteral(".git/config"), QStringLiteral("theme.css"));
    tree.makeLink(QStringLiteral("page.htm"), QStringLiteral("alias.htm"));
    {
        QFile large(tree.path(QStringLiteral("large.css")));
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        ASSERT_TRUE(large.resize(OutputIndexFile::maxTextFileBytes + 1)); // sparse: no real bytes written
    }
    using Status = OutputIndexFile::TextFile::Status;
    struct Case {
        const char* name;
        Status status;
    };
    const Case cases[] = {
        {"alias.htm", Status::Ok},        {"missing.css", Status::Unreadable}, {"folder.css", Status::Unreadable},
        {"pipe.htm", Status::Unreadable}, {"zero.htm", Status::Unreadable},    {"theme.css", Status::Unreadable},
        {"large.css", Status::TooLarge},
    };
    for (const Case& c : cases) {
        const auto file = OutputIndexFile::readTextFile(tree.root(), tree.path(QString::fromUtf8(c.name)));
        EXPECT_EQ(file.status, c.status) << c.name;
        EXPECT_EQ(file.text.isEmpty(), c.status != Status::Ok) << c.name;
    }
    EXPECT_FALSE(OutputIndexFile::htmlDocumentShowingCSSFile(tree.root(), tree.path(QStringLiteral("theme.css"))));
    EXPECT_FALSE(OutputIndexFile::htmlDocumentShowingCSSFile(tree.root(), tree.path(QStringLiteral("large.css"))));
}

TEST(OutputIndexFileVersion, tellsAChangedFileByItsBytesNotItsClock) {
    TreeFixture tree;
    const QString page = tree.path(QStringLiteral("page.htm"));
    tree.writeFile(QStringLiteral("page.htm"), "<p>one</p>");
    const auto loaded = OutputIndexFile::readTextFile(tree.root(), page).version;
    ASSERT_EQ(loaded.state, OutputIndexFile::FileVersion::State::Readable);
    EXPECT_EQ(loaded.size, 10);
    EXPECT_GT(loaded.modifiedNs, 0);
    const auto setModified = [&](qint64 ns) {
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(page).constData(), times, 0), 0);
    };
    const auto now = [&] { return OutputIndexFile::readFileVersion(tree.root(), page); };

    // Touched, or rewritten with the same bytes: nothing anyone wrote is lost.
    setModified(loaded.modifiedNs + 5'000'000'000);
    EXPECT_TRUE(now().sameContent(loaded));
    EXPECT_TRUE(OutputIndexFile::FileVersion::ofBytes("<p>one</p>").sameContent(loaded));
    // The same size and a clock that did not move (a rewrite within one tick).
    tree.writeFile(QStringLiteral("page.htm"), "<p>two</p>");
    setModified(loaded.modifiedNs);
    EXPECT_FALSE(now().sameContent(loaded));

    ASSERT_TRUE(QFile::remove(page));
    EXPECT_EQ(now().state, OutputIndexFile::FileVersion::State::Missing);
    EXPECT_FALSE(now().sameContent(loaded));
    EXPECT_TRUE(now().sameContent(OutputIndexFile::FileVersion{}));
    ASSERT_EQ(::mkfifo(QFile::encodeName(page).constData(), 0600), 0);
    EXPECT_EQ(now().state, OutputIndexFile::FileVersion::State::Unreadable);
    EXPECT_FALSE(now().sameContent(loaded));
}

TEST(OutputIndexFileStylesheetPage, escapesTheTextInsideTheFixedMonospacedPage) {
    TreeFixture tree;
    tree.writeFile(QStringLiteral("site.css"), "ul > li::after { content: \"<b> & &lt;\"; }\n");
    const auto page = OutputIndexFile::htmlDocumentShowingCSSFile(tree.root(), tree.path(QStringLiteral("site.css")));
    ASSERT_TRUE(page.has_value());
    const QString expected =
        QStringLiteral("<!DOCTYPE html>\n"
                       "<html><head><meta charset=\"utf-8\">\n"
                       "<style>\n"
                       "  body { font-family: ui-monospace, Menlo, monospace; font-size: 13px; margin: 12px;\n"
                       "         color: #111; background: #fff; }\n"
                       "  pre { white-space: pre-wrap; word-break: break-word; margin: 0; }\n"
                       "</style></head><body><pre>"
                       "ul &gt; li::after { content: &quot;&lt;b&gt; &amp; &amp;lt;&quot;; }\n"
                       "</pre></body></html>");
    EXPECT_EQ(page->toStdString(), expected.toStdString());
    EXPECT_FALSE(OutputIndexFile::htmlDocumentShowingCSSFile(tree.root(), tree.path(QStringLiteral("absent.css"))));
}

TEST(OutputIndexFilePreviewKey, isTheStandardizedPathALineFeedAndTheCounter) {
    EXPECT_EQ(OutputIndexFile::previewLoadKey(QStringLiteral("/site/./a/../b.css"), 3),
              QStringLiteral("/site/b.css\n3"));
    EXPECT_EQ(OutputIndexFile::previewLoadKey(QStringLiteral("/site/b.css/"), -2), QStringLiteral("/site/b.css\n-2"));
}

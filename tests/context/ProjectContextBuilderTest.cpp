#include "context/ProjectContextBuilder.h"

#include "support/TestFiles.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrion;
using namespace kestrion::ProjectContextBuilder;

namespace {

class ProjectContextBuilderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString root() const { return m_dir.path(); }

    void write(const QString& relativePath, const QByteArray& bytes) const {
        test::writeFile(root() + u'/' + relativePath, bytes);
    }

    void link(const QString& target, const QString& relativeLink) const {
        const QString path = root() + u'/' + relativeLink;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    }

    Snapshot snapshot() const { return buildSync(root()); }

    // Works for the listed and the embedded files alike.
    template <typename File>
    static QStringList paths(const QList<File>& files) {
        QStringList result;
        for (const File& file : files) {
            result << file.relativePath;
        }
        return result;
    }

    template <typename File>
    static const File* find(const QList<File>& files, const QString& relativePath) {
        const auto it = std::find_if(files.begin(), files.end(),
                                     [&](const File& file) { return file.relativePath == relativePath; });
        return it == files.end() ? nullptr : &*it;
    }
    static const EmbeddedFile* embedded(const Snapshot& snapshot, const QString& relativePath) {
        return find(snapshot.embeddedFiles, relativePath);
    }
    static const FileEntry* entry(const Snapshot& snapshot, const QString& relativePath) {
        return find(snapshot.files, relativePath);
    }

    QTemporaryDir m_dir;
};

} // namespace

// ---- build: root checks and the background walk ----

TEST_F(ProjectContextBuilderTest, build_givesNoSnapshotForAbsentMissingOrPlainFileRoot) {
    write(QStringLiteral("plain.txt"), "x");
    const QList<std::optional<QString>> roots{std::nullopt, QString(), root() + QStringLiteral("/missing"),
                                              root() + QStringLiteral("/plain.txt")};
    for (const std::optional<QString>& candidate : roots) {
        QFuture<std::optional<Snapshot>> future = build(candidate);
        // Decided on the caller's thread: nothing to wait for.
        EXPECT_TRUE(future.isFinished());
        EXPECT_FALSE(future.result().has_value()) << candidate.value_or(QStringLiteral("<absent>")).toStdString();
    }
}

TEST_F(ProjectContextBuilderTest, build_walksTheStandardizedRootInTheBackground) {
    write(QStringLiteral("sub/index.htm"), "<p>hi</p>");
    const std::optional<Snapshot> result = build(root() + QStringLiteral("/./sub/../sub/")).result();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->rootPath, root() + QStringLiteral("/sub"));
    EXPECT_EQ(result->rootName, QStringLiteral("sub"));
    EXPECT_EQ(paths(result->files), QStringList{QStringLiteral("index.htm")});
    EXPECT_EQ(*result, buildSync(root() + QStringLiteral("/sub")));
}

// ---- the walk: what is listed ----

TEST_F(ProjectContextBuilderTest, walk_skipsHiddenNamesAtAnyDepthButNotTheirCaseVariants) {
    write(QStringLiteral("index.htm"), "<html></html>");
    write(QStringLiteral(".git/HEAD"), "ref: refs/heads/main");
    write(QStringLiteral(".kestrion-chats/chat_history.json"), "{}");
    write(QStringLiteral("node_modules/foo/package.json"), "{}");
    write(QStringLiteral("assets/node_modules/deep.js"), "x");
    write(QStringLiteral("assets/.DS_Store"), "junk");
    write(QStringLiteral("assets/dist/bundle.js"), "x");
    write(QStringLiteral("Node_Modules/kept.js"), "x");
    write(QStringLiteral(".gitignore"), "dist");
    write(QStringLiteral("assets/sub/helper.js"), "// nested helper");

    const QStringList listed = paths(snapshot().files);
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()),
              (QSet<QString>{QStringLiteral("index.htm"), QStringLiteral("Node_Modules/kept.js"),
                             QStringLiteral(".gitignore"), QStringLiteral("assets/sub/helper.js")}));
}

TEST_F(ProjectContextBuilderTest, walk_folderWithOnlySkippedNamesOrEmptyFolders_givesTheEmptyFolderText) {
    write(QStringLiteral(".git/HEAD"), "ref");
    write(QStringLiteral(".kestrion-chats/chat_history.json"), "{}");
    ASSERT_TRUE(QDir(root()).mkpath(QStringLiteral("empty/deeper")));

    const Snapshot result = snapshot();
    EXPECT_TRUE(result.files.isEmpty());
    EXPECT_EQ(systemPromptSection(result),
              QStringLiteral("\n**Current project workspace** (`") + QFileInfo(root()).fileName() +
                  QStringLiteral("`): the folder is currently **empty**. Any files you scaffold will be the first "
                                 "files here."));
}

TEST_F(ProjectContextBuilderTest, walk_stopsAtFourHundredFilesAndSaysSo) {
    struct Row {
        int fileCount;
        bool nested;
        bool truncated;
    };
    const Row rows[] = {{400, false, false}, {401, false, true}, {400, true, false}, {401, true, true}};
    for (const Row& row : rows) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        for (int i = 0; i < row.fileCount; ++i) {
            // Nested: spread over folders, so the limit is met while entering one.
            const QString relative = row.nested ? QStringLiteral("d%1/f%2.png").arg(i / 50, 2, 10, QChar(u'0')).arg(i)
                                                : QStringLiteral("f%1.png").arg(i, 3, 10, QChar(u'0'));
            ASSERT_NO_FATAL_FAILURE(test::writeFile(dir.path() + u'/' + relative, {}));
        }
        const Snapshot result = buildSync(dir.path());
        SCOPED_TRACE(row.fileCount);
        SCOPED_TRACE(row.nested);
        EXPECT_EQ(result.files.size(), 400);
        EXPECT_EQ(result.listingTruncated, row.truncated);
        EXPECT_EQ(systemPromptSection(result).contains(QStringLiteral(
                      "\n- … listing truncated (project has more than 400 files or exceeded depth 16)\n")),
                  row.truncated);
    }
}

TEST_F(ProjectContextBuilderTest, walk_entersDepthFifteenButNotSixteenWithoutTruncating) {
    QString fifteen;
    for (int level = 0; level < 15; ++level) {
        fifteen += QStringLiteral("d%1/").arg(level);
    }
    write(fifteen + QStringLiteral("listed.txt"), "a");         // 16 components
    write(fifteen + QStringLiteral("d15/not-listed.txt"), "b"); // 17 components
    const Snapshot result = snapshot();
    EXPECT_EQ(paths(result.files), QStringList{fifteen + QStringLiteral("listed.txt")});
    EXPECT_FALSE(result.listingTruncated);
    EXPECT_FALSE(systemPromptSection(result).contains(QStringLiteral("listing truncated")));
}

// ---- display order ----

TEST_F(ProjectContextBuilderTest, displayOrder_ranksIndexPagesStylesScriptsThenCaseInsensitivePaths) {
    const QStringList written{
        QStringLiteral("zeta.md"),         QStringLiteral("photo.PNG"),  QStringLiteral("data.json"),
        QStringLiteral("logo.svg"),        QStringLiteral("b.mjs"),      QStringLiteral("a.js"),
        QStringLiteral("theme.css"),       QStringLiteral("Beta.html"),  QStringLiteral("alpha.htm"),
        QStringLiteral("lib/app.js"),      QStringLiteral("Styles.css"), QStringLiteral("blog/index.html"),
        QStringLiteral("about/INDEX.HTM"), QStringLiteral("index.htm"),  QStringLiteral("site.webmanifest"),
        QStringLiteral("notes.markdown"),  QStringLiteral("robots.txt"), QStringLiteral("myindex.htm"),
        QStringLiteral("mystyles.css"),    QStringLiteral("myapp.js"),   QStringLiteral("index.htm.bak"),
    };
    for (const QString& path : written) {
        write(path, "x");
    }
    const QStringList expected{
        QStringLiteral("index.htm"),
        QStringLiteral("about/INDEX.HTM"),
        QStringLiteral("blog/index.html"),
        QStringLiteral("Styles.css"),
        QStringLiteral("lib/app.js"),
        QStringLiteral("alpha.htm"),
        QStringLiteral("Beta.html"),
        QStringLiteral("myindex.htm"),
        QStringLiteral("mystyles.css"),
        QStringLiteral("theme.css"),
        QStringLiteral("a.js"),
        QStringLiteral("b.mjs"),
        QStringLiteral("myapp.js"),
        QStringLiteral("logo.svg"),
        QStringLiteral("data.json"),
        QStringLiteral("site.webmanifest"),
        QStringLiteral("notes.markdown"),
        QStringLiteral("zeta.md"),
        QStringLiteral("index.htm.bak"),
        QStringLiteral("photo.PNG"),
        QStringLiteral("robots.txt"),
    };
    const Snapshot result = snapshot();
    EXPECT_EQ(paths(result.files), expected);
    // Embedded files keep the same order (every text file fits the budget).
    QStringList expectedEmbedded = expected;
    expectedEmbedded.removeAll(QStringLiteral("photo.PNG"));
    expectedEmbedded.removeAll(QStringLiteral("index.htm.bak"));
    EXPECT_EQ(paths(result.embeddedFiles), expectedEmbedded);
}

// ---- reading: caps, budget, decoding ----

TEST_F(ProjectContextBuilderTest, perFileCap_exactCapFitsWholeAndOneMoreByteIsCutWithMarker) {
    write(QStringLiteral("fits.js"), QByteArray(16'384, 'a'));
    write(QStringLiteral("cut.js"), QByteArray(16'385, 'a'));

    const Snapshot result = snapshot();
    const EmbeddedFile* fits = embedded(result, QStringLiteral("fits.js"));
    ASSERT_NE(fits, nullptr);
    EXPECT_FALSE(fits->truncated);
    EXPECT_EQ(fits->body, QString(16'384, u'a'));

    const EmbeddedFile* cut = embedded(result, QStringLiteral("cut.js"));
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(cut->truncated);
    EXPECT_EQ(cut->body, QString(16'384, u'a') + QStringLiteral("\n/* …file truncated — real size 16385 bytes "
                                                                "(embedded first 16384) */\n"));
    EXPECT_LT(cut->body.toUtf8().size(), 16'585);
    EXPECT_TRUE(systemPromptSection(result).contains(
        QStringLiteral("<<<END_PROJECT_FILE>>>\n(cut.js truncated — ask the user or re-read from disk if you need "
                       "the tail.)\n")));
    EXPECT_FALSE(systemPromptSection(result).contains(QStringLiteral("(fits.js truncated")));
}

TEST_F(ProjectContextBuilderTest, decoding_dropsCharacterCutByCapAndFallsBackToLatin1) {
    // "é" is two bytes and straddles the cap: the prefix keeps 16,383 bytes.
    write(QStringLiteral("straddle.html"), QByteArray(16'383, 'a') + "\xC3\xA9" + QByteArray(10, 'z'));
    // "€" is three bytes and starts one byte before the cap.
    write(QStringLiteral("euro.css"), QByteArray(16'383, 'b') + "\xE2\x82\xAC");
    // Not UTF-8 at all: whole small file and cut large file.
    write(QStringLiteral("latin.txt"), "caf\xE9 cr\xE8me");
    write(QStringLiteral("latin-big.txt"), "\xFF" + QByteArray(16'400, 'c'));
    // Two- and four-byte characters filling the cap exactly: counted in bytes, not characters.
    write(QStringLiteral("accents.md"), QByteArray("\xC3\xA9").repeated(8'192) + "x");
    write(QStringLiteral("faces.md"), QByteArray("\xF0\x9F\x98\x80").repeated(4'096) + "x");
    // Valid UTF-8 whose last bytes are an incomplete character is not UTF-8.
    write(QStringLiteral("partial.txt"), "ab\xE2\x82");

    const Snapshot result = snapshot();
    const EmbeddedFile* straddle = embedded(result, QStringLiteral("straddle.html"));
    ASSERT_NE(straddle, nullptr);
    EXPECT_EQ(straddle->body, QString(16'383, u'a') + QStringLiteral("\n/* …file truncated — real size 16395 bytes "
                                                                     "(embedded first 16383) */\n"));

    const EmbeddedFile* euro = embedded(result, QStringLiteral("euro.css"));
    ASSERT_NE(euro, nullptr);
    EXPECT_TRUE(euro->truncated);
    EXPECT_TRUE(euro->body.startsWith(QString(16'383, u'b') + QStringLiteral("\n/* …")));

    const EmbeddedFile* latin = embedded(result, QStringLiteral("latin.txt"));
    ASSERT_NE(latin, nullptr);
    EXPECT_EQ(latin->body, QStringLiteral("café crème"));
    EXPECT_FALSE(latin->truncated);

    const EmbeddedFile* latinBig = embedded(result, QStringLiteral("latin-big.txt"));
    ASSERT_NE(latinBig, nullptr);
    EXPECT_TRUE(latinBig->truncated);
    EXPECT_EQ(latinBig->body, QStringLiteral("ÿ") + QString(16'383, u'c') +
                                  QStringLiteral("\n/* …file truncated — real size 16401 bytes */\n"));

    for (const auto& [name, character] : {std::pair{QStringLiteral("accents.md"), QStringLiteral("é")},
                                          std::pair{QStringLiteral("faces.md"), QStringLiteral("😀")}}) {
        const EmbeddedFile* file = embedded(result, name);
        ASSERT_NE(file, nullptr) << name.toStdString();
        EXPECT_EQ(file->body,
                  character.repeated(16'384 / character.toUtf8().size()) +
                      QStringLiteral("\n/* …file truncated — real size 16385 bytes (embedded first 16384) */\n"));
    }

    const EmbeddedFile* partial = embedded(result, QStringLiteral("partial.txt"));
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->body, QStringLiteral("ab\u00E2\u0082"));
}

TEST_F(ProjectContextBuilderTest, budget_spendsByBodyBytesAndOmitsTheRest) {
    for (int i = 0; i < 10; ++i) {
        write(QStringLiteral("pages/page-%1.js").arg(i, 3, 10, QChar(u'0')), QByteArray(16'384, 'b'));
    }
    const Snapshot result = snapshot();
    EXPECT_EQ(result.files.size(), 10);
    // Seven whole files leave 8,192 bytes; the eighth is cut to them and its
    // marker pushes the budget below zero, so the last two are omitted.
    ASSERT_EQ(result.embeddedFiles.size(), 8);
    for (int i = 0; i < 7; ++i) {
        EXPECT_FALSE(result.embeddedFiles[i].truncated) << i;
    }
    EXPECT_EQ(result.embeddedFiles[7].body,
              QString(8'192, u'b') + QStringLiteral("\n/* …file truncated — real size "
                                                    "16384 bytes (embedded first 8192) */\n"));
    EXPECT_EQ(result.omittedForBudget,
              (QStringList{QStringLiteral("pages/page-008.js"), QStringLiteral("pages/page-009.js")}));
    qint64 sum = 0;
    for (const EmbeddedFile& file : result.embeddedFiles) {
        sum += file.body.toUtf8().size();
    }
    EXPECT_LE(sum, 139'264);
    EXPECT_TRUE(systemPromptSection(result).contains(QStringLiteral(
        "\n**Text files not embedded in this prompt** (still present on disk — you know they exist, just "
        "ask before assuming contents): `pages/page-008.js`, `pages/page-009.js`\n")));
}

TEST_F(ProjectContextBuilderTest, budget_binaryFilesAreNeverReadAndUpperCaseExtensionsAreText) {
    write(QStringLiteral("images/logo.png"), QByteArray("\x89PNG", 4));
    write(QStringLiteral("PAGE.HTM"), "<p>upper</p>");
    write(QStringLiteral("empty.css"), QByteArray());

    const Snapshot result = snapshot();
    const FileEntry* png = entry(result, QStringLiteral("images/logo.png"));
    ASSERT_NE(png, nullptr);
    EXPECT_FALSE(png->isText);
    EXPECT_EQ(png->sizeBytes, 4);
    EXPECT_EQ(embedded(result, QStringLiteral("images/logo.png")), nullptr);
    ASSERT_NE(embedded(result, QStringLiteral("PAGE.HTM")), nullptr);
    const EmbeddedFile* empty = embedded(result, QStringLiteral("empty.css"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->body.isEmpty());
    EXPECT_TRUE(systemPromptSection(result).contains(
        QStringLiteral("\n<<<PROJECT_FILE path=\"empty.css\">>>\n\n<<<END_PROJECT_FILE>>>\n")));
}

TEST_F(ProjectContextBuilderTest, hugeFile_onlyThePrefixIsReadAndTheMarkerGivesTheRealSize) {
    const QString path = root() + QStringLiteral("/huge.txt");
    write(QStringLiteral("huge.txt"), QByteArray(100, 'h'));
    // A sparse gigabyte: cheap on disk, and reading it whole would take a gigabyte of memory.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 1LL << 30), 0);

    const Snapshot result = snapshot();
    const EmbeddedFile* huge = embedded(result, QStringLiteral("huge.txt"));
    ASSERT_NE(huge, nullptr);
    EXPECT_TRUE(huge->truncated);
    EXPECT_TRUE(huge->body.startsWith(QString(100, u'h')));
    EXPECT_TRUE(huge->body.endsWith(QStringLiteral("real size 1073741824 bytes (embedded first 16384) */\n")));
    EXPECT_EQ(entry(result, QStringLiteral("huge.txt"))->sizeBytes, 1LL << 30);
}

// ---- odd entries: links, pipes, names ----

TEST_F(ProjectContextBuilderTest, links_outsideTheWebsiteAreListedButNeverEmbedded) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString secret = outside.path() + QStringLiteral("/id_rsa");
    test::writeFile(secret, "PRIVATE KEY");

    write(QStringLiteral("real.css"), "body{}");
    link(secret, QStringLiteral("notes.txt"));
    link(QStringLiteral("../../") + QFileInfo(outside.path()).fileName() + QStringLiteral("/id_rsa"),
         QStringLiteral("sub/relative.txt"));
    link(QStringLiteral("real.css"), QStringLiteral("alias.css"));

    const Snapshot result = snapshot();
    EXPECT_TRUE(paths(result.files).contains(QStringLiteral("notes.txt")));
    EXPECT_TRUE(paths(result.files).contains(QStringLiteral("sub/relative.txt")));
    EXPECT_EQ(embedded(result, QStringLiteral("notes.txt")), nullptr);
    EXPECT_EQ(embedded(result, QStringLiteral("sub/relative.txt")), nullptr);
    EXPECT_FALSE(result.omittedForBudget.contains(QStringLiteral("notes.txt")));
    EXPECT_FALSE(systemPromptSection(result).contains(QStringLiteral("PRIVATE KEY")));

    // A link that stays inside the website is read like the file it names.
    const EmbeddedFile* alias = embedded(result, QStringLiteral("alias.css"));
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->body, QStringLiteral("body{}"));
    EXPECT_EQ(entry(result, QStringLiteral("alias.css"))->sizeBytes, 6);
}

TEST_F(ProjectContextBuilderTest, links_intoTheRepositoryOrTheChatsAreListedButNeverEmbedded) {
    write(QStringLiteral(".git/config"), "[remote \"origin\"]\n\turl = https://user:SECRET@example.invalid/x.git\n");
    write(QStringLiteral(".kestrion-chats/chat_history.json"), "{\"SECRET\":1}");
    write(QStringLiteral(".GIT/config"), "SECRET");
    write(QStringLiteral("big.txt"), QByteArray(perFileCap + 10, 'b'));
    link(QStringLiteral(".git/config"), QStringLiteral("theme.css"));
    link(QStringLiteral(".kestrion-chats/chat_history.json"), QStringLiteral("x.json"));
    link(QStringLiteral(".GIT/config"), QStringLiteral("upper.css"));
    link(QStringLiteral("."), QStringLiteral("here"));
    link(QStringLiteral("../here/.git/config"), QStringLiteral("sub/through.txt"));
    link(QStringLiteral("/dev/zero"), QStringLiteral("zero.txt"));
    link(QStringLiteral("big.txt"), QStringLiteral("alias.txt"));

    const Snapshot result = snapshot();
    for (const QString& name : {QStringLiteral("theme.css"), QStringLiteral("x.json"), QStringLiteral("upper.css"),
                                QStringLiteral("sub/through.txt"), QStringLiteral("zero.txt")}) {
        EXPECT_NE(entry(result, name), nullptr) << name.toStdString();
        EXPECT_EQ(embedded(result, name), nullptr) << name.toStdString();
    }
    EXPECT_FALSE(systemPromptSection(result).contains(QStringLiteral("SECRET")));
    // A link inside the site to a large file is cut like the file itself.
    const EmbeddedFile* alias = embedded(result, QStringLiteral("alias.txt"));
    ASSERT_NE(alias, nullptr);
    EXPECT_TRUE(alias->truncated);
    EXPECT_EQ(alias->body, embedded(result, QStringLiteral("big.txt"))->body);
}

TEST_F(ProjectContextBuilderTest, links_insideAWebsiteReachedThroughALinkStillEmbed) {
    QTemporaryDir holder;
    ASSERT_TRUE(holder.isValid());
    write(QStringLiteral("real.css"), "a{}");
    link(QStringLiteral("real.css"), QStringLiteral("alias.css"));
    const QString linkedRoot = holder.path() + QStringLiteral("/site");
    ASSERT_EQ(::symlink(QFile::encodeName(root()).constData(), QFile::encodeName(linkedRoot).constData()), 0);

    const Snapshot result = buildSync(linkedRoot);
    EXPECT_EQ(paths(result.embeddedFiles), (QStringList{QStringLiteral("alias.css"), QStringLiteral("real.css")}));
}

TEST_F(ProjectContextBuilderTest, links_toFoldersAreFilesAndLoopsEndAtOnce) {
    write(QStringLiteral("assets/a.js"), "x");
    link(QStringLiteral(".."), QStringLiteral("assets/loop"));
    link(root() + QStringLiteral("/assets"), QStringLiteral("mirror.json"));
    link(QStringLiteral("missing.txt"), QStringLiteral("dangling.txt"));

    const Snapshot result = snapshot();
    const QStringList listed = paths(result.files);
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()),
              (QSet<QString>{QStringLiteral("assets/a.js"), QStringLiteral("assets/loop"),
                             QStringLiteral("mirror.json"), QStringLiteral("dangling.txt")}));
    for (const QString& name :
         {QStringLiteral("assets/loop"), QStringLiteral("mirror.json"), QStringLiteral("dangling.txt")}) {
        EXPECT_EQ(entry(result, name)->sizeBytes, 0) << name.toStdString();
        EXPECT_EQ(embedded(result, name), nullptr) << name.toStdString();
    }
    EXPECT_TRUE(result.omittedForBudget.isEmpty());
}

TEST_F(ProjectContextBuilderTest, namedPipe_isListedButNotReadSoTheWalkCannotHang) {
    const QString fifo = root() + QStringLiteral("/pipe.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    write(QStringLiteral("index.htm"), "<p>ok</p>");

    const Snapshot result = snapshot();
    EXPECT_EQ(paths(result.files), (QStringList{QStringLiteral("index.htm"), QStringLiteral("pipe.txt")}));
    EXPECT_EQ(paths(result.embeddedFiles), QStringList{QStringLiteral("index.htm")});
}

// Root reads files regardless of their mode, so as root the snapshot is taken as an ordinary user.
TEST_F(ProjectContextBuilderTest, unreadableFile_isListedButNeitherEmbeddedNorOmitted) {
    write(QStringLiteral("locked.css"), "a{}");
    ASSERT_EQ(::chmod(QFile::encodeName(root() + QStringLiteral("/locked.css")).constData(), 0), 0);
    write(QStringLiteral("locked-dir/inner.css"), "b{}");
    ASSERT_EQ(::chmod(QFile::encodeName(root() + QStringLiteral("/locked-dir")).constData(), 0), 0);

    // Listed | embedded | omitted.
    const auto outcome = test::withoutRootPrivileges(root(), [&] {
        const Snapshot result = snapshot();
        return (paths(result.files).join(u',') + u'|' + paths(result.embeddedFiles).join(u',') + u'|' +
                result.omittedForBudget.join(u','))
            .toUtf8();
    });
    ::chmod(QFile::encodeName(root() + QStringLiteral("/locked-dir")).constData(), 0700);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->toStdString(), "locked.css||");
}

TEST_F(ProjectContextBuilderTest, names_nonAsciiNewlinesAndInvalidUtf8AreListedAndRead) {
    write(QStringLiteral("café.html"), "<p>é</p>");
    write(QStringLiteral("two\nlines.txt"), "n");
    // A name that is not UTF-8 at all can still be opened through its native bytes.
    const QByteArray rawName = QFile::encodeName(root()) + "/raw-\xFF.txt";
    {
        std::ofstream out(rawName.constData(), std::ios::binary);
        out << "raw";
    }

    const Snapshot result = snapshot();
    ASSERT_EQ(result.files.size(), 3);
    ASSERT_NE(embedded(result, QStringLiteral("café.html")), nullptr);
    EXPECT_EQ(embedded(result, QStringLiteral("café.html"))->body, QStringLiteral("<p>é</p>"));
    EXPECT_NE(embedded(result, QStringLiteral("two\nlines.txt")), nullptr);
    QStringList bodies;
    for (const EmbeddedFile& file : result.embeddedFiles) {
        bodies << file.body;
    }
    EXPECT_TRUE(bodies.contains(QStringLiteral("raw")));
}

// ---- the block ----

TEST(ProjectContextBuilderSection, fullBlock_hasEveryLineInOrder) {
    Snapshot snapshot;
    snapshot.rootPath = QStringLiteral("/home/u/My Site");
    snapshot.rootName = QStringLiteral("My Site");
    snapshot.files = {{QStringLiteral("index.htm"), 20, true},
                      {QStringLiteral("big.js"), 20000, true},
                      {QStringLiteral("late.css"), 5, true},
                      {QStringLiteral("img/a.png"), 1234, false}};
    snapshot.embeddedFiles = {{QStringLiteral("index.htm"), QStringLiteral("<p>\nhi</p>"), false},
                              {QStringLiteral("big.js"), QStringLiteral("x\n/* cut */\n"), true}};
    snapshot.omittedForBudget = {QStringLiteral("late.css"), QStringLiteral("more.md")};
    snapshot.listingTruncated = true;

    const QString expected = QStringLiteral(
        "\n"
        "**Current project workspace** (`My Site`). The list below is the authoritative inventory of every file that "
        "already exists in the user's website folder. Treat it as ground truth: do NOT assume other files exist, and "
        "always update an existing path instead of creating a duplicate.\n"
        "\n"
        "**Project tree (relative paths, sizes in bytes):**\n"
        "```\n"
        "- index.htm — 20 B\n"
        "- big.js — 20000 B\n"
        "- late.css — 5 B\n"
        "- img/a.png — 1234 B (binary)\n"
        "- … listing truncated (project has more than 400 files or exceeded depth 16)\n"
        "```\n"
        "\n"
        "**Current contents of text files** (authoritative — use these exact versions as the base when editing; you do "
        "NOT need to ask the user to paste them):\n"
        "\n"
        "<<<PROJECT_FILE path=\"index.htm\">>>\n"
        "<p>\nhi</p>\n"
        "<<<END_PROJECT_FILE>>>\n"
        "\n"
        "<<<PROJECT_FILE path=\"big.js\">>>\n"
        "x\n/* cut */\n\n"
        "<<<END_PROJECT_FILE>>>\n"
        "(big.js truncated — ask the user or re-read from disk if you need the tail.)\n"
        "\n"
        "**Text files not embedded in this prompt** (still present on disk — you know they exist, just ask before "
        "assuming contents): `late.css`, `more.md`\n"
        "\n"
        "**Editing rules for this project:**\n"
        "- When changing an existing file, return the **complete new content** inside a `<<<FILE path=\"...\">>>` "
        "block using the **same relative path** shown above.\n"
        "- Never invent or assume a file that is not in the inventory.\n"
        "- If the user asks about a web page, CSS, or JS behavior, you already have the current source above — do not "
        "ask them to paste it.\n"
        "- Prefer minimal, targeted edits that preserve the existing structure, classes, IDs, and asset paths.");
    EXPECT_EQ(systemPromptSection(snapshot), expected);
}

TEST(ProjectContextBuilderSection, minimalBlock_leavesOutOptionalPartsAndNoSnapshotGivesNothing) {
    Snapshot snapshot;
    snapshot.rootName = QStringLiteral("site");
    snapshot.files = {{QStringLiteral("a.png"), 1, false}};
    const QString section = systemPromptSection(snapshot);
    EXPECT_TRUE(
        section.contains(QStringLiteral("```\n- a.png — 1 B (binary)\n```\n\n**Editing rules for this project:**")));
    EXPECT_FALSE(section.contains(QStringLiteral("Current contents of text files")));
    EXPECT_FALSE(section.contains(QStringLiteral("not embedded")));
    EXPECT_FALSE(section.endsWith(u'\n'));
    EXPECT_EQ(systemPromptSection(std::nullopt), QString());
}

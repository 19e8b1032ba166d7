#include "FindChild.h"
#include "PreviewTestSupport.h"
#include "WindowTestSupport.h"
#include "app/DetailWorkspaceController.h"
#include "app/MainWindow.h"
#include "app/WindowState.h"
#include "app/widgets/DetailPane.h"
#include "app/widgets/MultilineTextView.h"
#include "app/widgets/PreferencesDialog.h"
#include "app/widgets/PreviewPlaceholder.h"
#include "app/widgets/PreviewWorkspace.h"
#include "app/widgets/Sidebar.h"
#include "app/widgets/SourceWorkspace.h"
#include "conversation/ChatViewModel.h"
#include "preview/IndexPreviewWebView.h"
#include "preview/PreviewUrlInterceptor.h"
#include "preview/PreviewWebPage.h"
#include "preview/WebEnginePreview.h"
#include "settings/AppSettings.h"
#include "support/Eventually.h"
#include "support/TestFiles.h"
#include "workspace/OutputFolderFileTreeModel.h"
#include "workspace/OutputIndexFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrion;
using kestrion::test::becomes;
using kestrion::test::evaluate;
using kestrion::test::eventually;
using kestrion::test::page;
using kestrion::test::pageTimeoutMs;
using kestrion::test::readFile;
using kestrion::test::writeFile;

namespace {

// Answers the next message box with the button whose text is given.
void answerNextMessageBox(const QString& buttonText, QString* seenText = nullptr) {
    QTimer::singleShot(0, [buttonText, seenText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "no question was asked";
        if (seenText) {
            *seenText = box->text();
        }
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == buttonText) {
                button->click();
                return;
            }
        }
        FAIL() << "no button " << buttonText.toStdString();
    });
}

// Stands in for the desktop's handlers of every scheme a page may try, so a
// test sees what would have reached the system browser (or a file manager, or
// a share mounter) and nothing real is started.
class DesktopRecorder final : public QObject {
    Q_OBJECT

public:
    DesktopRecorder() {
        for (const QString& scheme : schemes()) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    ~DesktopRecorder() override {
        for (const QString& scheme : schemes()) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }

private:
    static QStringList schemes() {
        return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                QStringLiteral("smb"),  QStringLiteral("sftp"),  QStringLiteral("file")};
    }
};

class DetailWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        site = dir.filePath(QStringLiteral("site"));
        QDir().mkpath(site);
        QApplication::setQuitOnLastWindowClosed(false);
        settings.setOutputDirectoryPath(site);
    }

    void openWindow() {
        test::startApp(&settings, context, window, WebEnginePreview::factory());
        ASSERT_TRUE(test::showAndWaitUntilReady(*window, *context, test::Activation::Activate));
    }

    QString sitePath(const QString& relative) const { return site + QLatin1Char('/') + relative; }
    WindowState* state() const { return test::viewState(*window); }
    DetailWorkspaceController* controller() const { return window->findChild<DetailWorkspaceController*>(); }
    PreviewWorkspace* preview() const { return test::child<PreviewWorkspace>(window.get(), "previewWorkspace"); }
    SourceWorkspace* source() const { return test::child<SourceWorkspace>(window.get(), "sourceWorkspace"); }
    QWebEnginePage* webPage() const { return test::webPage(preview()); }

    void showTab(DetailWorkspaceTab tab) {
        state()->setDetailWorkspaceTab(tab);
        QApplication::processEvents();
    }

    // Waits until the preview shows the fully loaded page with this title.
    ::testing::AssertionResult showsPreviewTitled(const QString& title) {
        return test::previewShowsPageTitled(preview(), title);
    }

    ::testing::AssertionResult clickTreeRow(const QString& id) {
        QTreeView* tree = test::child<QTreeView>(window.get(), "fileTree");
        QModelIndex index;
        if (!eventually([&] { return (index = context->fileTree()->indexForId(id)).isValid(); })) {
            return ::testing::AssertionFailure() << "no row " << id.toStdString();
        }
        for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
            tree->expand(parent);
        }
        // The tree grows to its rows once the layout has run.
        if (!eventually([&] { return tree->viewport()->rect().contains(tree->visualRect(index)); })) {
            return ::testing::AssertionFailure() << "row " << id.toStdString() << " not laid out";
        }
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
        return ::testing::AssertionSuccess();
    }

    // Clicks the middle of an element of the shown page as the user would: a
    // page's script cannot fake such a click.
    ::testing::AssertionResult clickElement(const QString& id) {
        const QVariantList centre =
            evaluate(webPage(),
                     QStringLiteral("(() => { const r = document.getElementById('%1').getBoundingClientRect();"
                                    " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                         .arg(id))
                .toList();
        QWidget* target = test::webView(preview())->view()->focusProxy();
        if (centre.size() != 2 || !target) {
            return ::testing::AssertionFailure() << "nothing to click for " << id.toStdString();
        }
        QTest::mouseClick(target, Qt::LeftButton, {},
                          QPoint(qRound(centre[0].toDouble()), qRound(centre[1].toDouble())));
        return ::testing::AssertionSuccess();
    }

    MultilineTextView* editor() const { return test::child<MultilineTextView>(source(), "sourceEditor"); }
    // The Source tab's "Save" and the "Unsaved changes" note beside it.
    QPushButton* saveButton() const { return test::child<QPushButton>(source(), "saveButton"); }
    QLabel* unsavedLabel() const { return test::child<QLabel>(source(), "unsavedLabel"); }
    // The strip above the editor that reports a change on disk, and its text
    // while it shows (empty while hidden).
    QFrame* diskChangeBar() const { return test::child<QFrame>(source(), "diskChangeBar"); }
    QString diskChangeText() const {
        const QFrame* bar = diskChangeBar();
        if (!bar || !bar->isVisible()) {
            return {};
        }
        const auto* label = test::child<QLabel>(bar, "diskChangeLabel");
        return label ? label->text() : QString();
    }
    // A visible button of the Source tab, found by its text as the user finds it.
    ::testing::AssertionResult clickSourceButton(const QString& text) {
        for (QPushButton* button : source()->findChildren<QPushButton*>()) {
            if (button->text() == text && button->isVisible() && button->isEnabled()) {
                QTest::mouseClick(button, Qt::LeftButton);
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "no button " << text.toStdString();
    }
    // Opens the Source tab on the index page and replaces its text by typing.
    ::testing::AssertionResult editIndex(const QString& expectedText, const QString& typed) {
        showTab(DetailWorkspaceTab::Source);
        if (auto loaded = becomes([&] { return editor()->toPlainText(); }, expectedText); !loaded) {
            return loaded;
        }
        editor()->setFocus();
        editor()->selectAll();
        QTest::keyClicks(editor(), typed);
        if (state()->previewSourceDocument() != typed) {
            return ::testing::AssertionFailure() << "typing did not reach the document";
        }
        return ::testing::AssertionSuccess();
    }
    // What a finished assistant turn does to the open tabs.
    void finishReply() {
        Q_EMIT context->chat()->filesWritten(site, {QStringLiteral("index.html"), QStringLiteral("index.htm")});
    }

    void saveScreenshot(const QString& name) {
        QTest::qWait(300); // let the web view paint its frame
        const QString path = QStringLiteral(KESTRION_SCREENSHOT_DIR "/") + name;
        EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
    }

    QTemporaryDir dir;
    QString site;
    AppSettings settings;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<MainWindow> window;
};

TEST_F(DetailWorkspaceTest, theWebViewIsCreatedOnlyWhenPreviewIsFirstShown) {
    writeFile(sitePath(QStringLiteral("style.css")),
              "body { margin: 0; font-family: sans-serif; color: #1d2433; }\n"
              "header { padding: 56px 40px; background: linear-gradient(135deg, #5b4bdb, #2f8fe0); color: white; }\n"
              "h1 { margin: 0 0 8px; font-size: 34px; } p.lead { margin: 0; font-size: 17px; opacity: .9; }\n"
              "main { display: flex; gap: 16px; padding: 28px 40px; }\n"
              "section { flex: 1; padding: 16px; border-radius: 10px; background: #f2f4fa; }\n");
    writeFile(sitePath(QStringLiteral("index.htm")),
              page("Home", "<link rel=\"stylesheet\" href=\"style.css\"><header><h1>Harbour Bakery</h1>"
                           "<p class=\"lead\">Sourdough, pastries and coffee by the water since 1998.</p></header>"
                           "<main><section><h3>Fresh daily</h3>Baked before sunrise, sold until gone.</section>"
                           "<section><h3>Order ahead</h3>Cakes for every occasion, ready when you are.</section>"
                           "<section><h3>Visit</h3>12 Quay Street, open 7-3 every day.</section></main>"));

    openWindow();
    ASSERT_NE(preview(), nullptr);
    ASSERT_NE(source(), nullptr);
    const auto noWebEngineYet = [&] {
        for (const QObject* object : window->findChildren<QObject*>()) {
            EXPECT_FALSE(QString::fromLatin1(object->metaObject()->className()).contains(QStringLiteral("WebEngine")))
                << object->metaObject()->className();
        }
    };
    noWebEngineYet();
    showTab(DetailWorkspaceTab::Source);
    noWebEngineYet();

    showTab(DetailWorkspaceTab::Preview);
    ASSERT_TRUE(showsPreviewTitled(QStringLiteral("Home")));
    EXPECT_EQ(preview()->captionLabel()->text(), QStringLiteral("index.htm"));
    // The page's own stylesheet applied: relative links resolve inside the website directory.
    EXPECT_EQ(
        evaluate(webPage(), QStringLiteral("getComputedStyle(document.querySelector('header')).paddingTop")).toString(),
        QStringLiteral("56px"));
    saveScreenshot(QStringLiteral("preview_index.png"));
}

TEST_F(DetailWorkspaceTest, aSelectedPageShowsWithItsPathAndADeletedOneFallsBackToTheIndex) {
    writeFile(sitePath(QStringLiteral("index.htm")), page("Home", "<h1 id=\"h\">Welcome</h1>"));
    writeFile(sitePath(QStringLiteral("pages/about.htm")), page("About us", "<p id=\"who\">We build sites</p>"));
    openWindow();

    ASSERT_TRUE(clickTreeRow(QStringLiteral("pages/about.htm")));
    EXPECT_EQ(state()->detailWorkspaceTab(), DetailWorkspaceTab::Preview);
    ASSERT_TRUE(showsPreviewTitled(QStringLiteral("About us")));
    EXPECT_EQ(preview()->captionLabel()->text(), QStringLiteral("pages/about.htm"));
    EXPECT_EQ(evaluate(webPage(), QStringLiteral("document.getElementById('who').textContent")).toString(),
              QStringLiteral("We build sites"));
    saveScreenshot(QStringLiteral("preview_about.png"));

    ASSERT_TRUE(QFile::remove(sitePath(QStringLiteral("pages/about.htm"))));
    showTab(DetailWorkspaceTab::Create);
    showTab(DetailWorkspaceTab::Preview);

    EXPECT_FALSE(state()->previewSelectedRelativePath().has_value());
    ASSERT_TRUE(showsPreviewTitled(QStringLiteral("Home")));
    ASSERT_TRUE(becomes([&] { return preview()->captionLabel()->text(); }, QStringLiteral("index.htm")));
}

TEST_F(DetailWorkspaceTest, aStylesheetShowsAsEscapedTextInAMonospacedPage) {
    const QByteArray css = "nav > a::after { content: \"<&>\"; }\n";
    writeFile(sitePath(QStringLiteral("index.htm")), page("Home"));
    writeFile(sitePath(QStringLiteral("css/site.css")), css);
    openWindow();

    ASSERT_TRUE(clickTreeRow(QStringLiteral("css/site.css")));
    ASSERT_TRUE(eventually([&] { return test::hasWebPreview(preview()); }));
    ASSERT_TRUE(becomes(
        [&] {
            return evaluate(webPage(), QStringLiteral("document.querySelector('pre') ? "
                                                      "document.querySelector('pre').textContent : ''"))
                .toString();
        },
        QString::fromUtf8(css), pageTimeoutMs));
    // Shown as text: the angle brackets did not become elements.
    EXPECT_EQ(evaluate(webPage(), QStringLiteral("document.body.children.length")).toInt(), 1);
    EXPECT_TRUE(evaluate(webPage(), QStringLiteral("getComputedStyle(document.body).fontFamily"))
                    .toString()
                    .contains(QStringLiteral("monospace")));
    EXPECT_EQ(evaluate(webPage(), QStringLiteral("document.baseURI")).toString(),
              QUrl::fromLocalFile(sitePath(QStringLiteral("css/"))).toString());
    EXPECT_EQ(preview()->captionLabel()->text(), QStringLiteral("css/site.css"));
}

TEST_F(DetailWorkspaceTest, aPageCannotReadFilesOutsideTheWebsiteDirectory) {
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("secret.htm")), page("Secret", "<p>classified</p>"));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("secret.htm")), sitePath(QStringLiteral("leak.htm"))));
    writeFile(sitePath(QStringLiteral("index.htm")),
              page("Home", "<iframe id=\"a\" src=\"file:///etc/passwd\"></iframe>"
                           "<iframe id=\"b\" src=\"leak.htm\"></iframe>"
                           "<iframe id=\"c\" src=\"inside.htm\"></iframe>"));
    writeFile(sitePath(QStringLiteral("inside.htm")), page("Inside", "<p>fine</p>"));
    openWindow();
    showTab(DetailWorkspaceTab::Preview);
    ASSERT_TRUE(eventually([&] { return test::hasWebPreview(preview()); }));
    QSignalSpy blocked(test::webView(preview())->interceptor(), &PreviewUrlInterceptor::requestBlocked);
    ASSERT_TRUE(showsPreviewTitled(QStringLiteral("Home")));
    ASSERT_TRUE(eventually([&] { return blocked.size() >= 2; }, pageTimeoutMs));
    QStringList blockedPaths;
    for (const QList<QVariant>& call : blocked) {
        blockedPaths << call.first().toUrl().toLocalFile();
    }
    EXPECT_TRUE(blockedPaths.contains(QStringLiteral("/etc/passwd"))) << blockedPaths.join(',').toStdString();
    EXPECT_TRUE(blockedPaths.contains(sitePath(QStringLiteral("leak.htm")))) << blockedPaths.join(',').toStdString();
    EXPECT_FALSE(blockedPaths.contains(sitePath(QStringLiteral("inside.htm"))));

    // Even sent there directly, the main frame shows nothing of the file.
    webPage()->load(QUrl(QStringLiteral("file:///etc/passwd")));
    ASSERT_TRUE(eventually([&] { return blocked.size() >= 3; }, pageTimeoutMs));
    QTest::qWait(500);
    EXPECT_FALSE(
        evaluate(webPage(), QStringLiteral("document.documentElement ? document.documentElement.innerText : ''"))
            .toString()
            .contains(QStringLiteral("root:")));
}

TEST(PreviewUrlInterceptorRules, onlyFilesStrictlyInsideTheRootAndOutsideItsPrivateFoldersMayLoad) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("site"));
    QDir().mkpath(root + QStringLiteral("/img"));
    writeFile(root + QStringLiteral("/img/logo.png"), "png");
    writeFile(root + QStringLiteral("/.git/config"), "[core]\n");
    writeFile(root + QStringLiteral("/.kestrion-chats/chat_history.json"), "{}");
    QDir().mkpath(dir.filePath(QStringLiteral("site2")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), root + QStringLiteral("/link.txt")));
    ASSERT_TRUE(QFile::link(QStringLiteral(".git/config"), root + QStringLiteral("/theme.css")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/.kestrion-chats"), root + QStringLiteral("/chats")));
    ASSERT_TRUE(QFile::link(QStringLiteral("img"), root + QStringLiteral("/pictures")));
    const QString linkedRoot = dir.filePath(QStringLiteral("linked-site"));
    ASSERT_TRUE(QFile::link(root, linkedRoot));
    const auto inside = [&](const QString& relative) {
        return QUrl::fromLocalFile(root + QLatin1Char('/') + relative);
    };
    const struct {
        QUrl url;
        bool allowed;
    } cases[] = {
        {inside(QStringLiteral("img/logo.png")), true},
        {inside(QStringLiteral("not-yet.html")), true},
        {inside(QStringLiteral("pictures/logo.png")), true},
        {QUrl::fromLocalFile(linkedRoot + QStringLiteral("/img/logo.png")), true},
        {QUrl::fromLocalFile(root), false},
        {inside(QStringLiteral("../site2/x.html")), false},
        {inside(QStringLiteral("img/../../site2/x.html")), false},
        {QUrl(QUrl::fromLocalFile(root).toString() + QStringLiteral("/%2e%2e/site2/x.html")), false},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("site2/x.html"))), false},
        {inside(QStringLiteral("link.txt")), false},
        {QUrl(QStringLiteral("file:///etc/passwd")), false},
        // The app's own folders: git's config may hold credentials, the chats the whole history.
        {inside(QStringLiteral(".git/config")), false},
        {inside(QStringLiteral(".git")), false},
        {inside(QStringLiteral(".kestrion-chats/chat_history.json")), false},
        {inside(QStringLiteral(".KESTRION-CHATS/chat_history.json")), false},
        {inside(QStringLiteral(".Git/HEAD")), false},
        {inside(QStringLiteral("img/../.git/config")), false},
        {QUrl::fromLocalFile(linkedRoot + QStringLiteral("/.git/config")), false},
        {inside(QStringLiteral("theme.css")), false},
        {inside(QStringLiteral("chats/chat_history.json")), false},
        // A file name the kernel would cut short names another file than the one judged.
        {QUrl(QUrl::fromLocalFile(root).toString() + QStringLiteral("/.git%00.html")), false},
        {QUrl(QStringLiteral("file://otherhost") + root + QStringLiteral("/img/logo.png")), false},
        {QUrl(QStringLiteral("file://localhost") + root + QStringLiteral("/img/logo.png")), false},
        {QUrl(QStringLiteral("https://cdn.example.com/lib.css")), true},
        {QUrl(QStringLiteral("data:text/html,hi")), true},
    };
    // The website directory as the user chose it, through a link: locations
    // written under either spelling are judged alike.
    const SitePath::Site site(linkedRoot);
    for (const auto& testCase : cases) {
        EXPECT_EQ(PreviewUrlInterceptor::isAllowed(testCase.url, site), testCase.allowed)
            << testCase.url.toString().toStdString();
    }
    EXPECT_FALSE(PreviewUrlInterceptor::isAllowed(inside(QStringLiteral("img/logo.png")), SitePath::Site(QString())));
}

TEST(PreviewNavigationRules, onlyAClickLeavesTheSiteAndOnlyForWebAndMailAddresses) {
    using Page = QWebEnginePage;
    using Navigation = PreviewWebPage::Navigation;
    const QUrl web(QStringLiteral("https://example.com/docs"));
    const QUrl mail(QStringLiteral("mailto:owner@example.com"));
    const QUrl share(QStringLiteral("smb://server/share"));
    const QUrl inside(QStringLiteral("file:///site/about.htm"));
    const struct {
        QUrl url;
        Page::NavigationType type;
        bool isMainFrame;
        bool userGesture;
        Navigation expected;
    } cases[] = {
        {web, Page::NavigationTypeLinkClicked, true, true, Navigation::OpenExternally},
        {web, Page::NavigationTypeLinkClicked, false, true, Navigation::OpenExternally},
        {mail, Page::NavigationTypeLinkClicked, true, true, Navigation::OpenExternally},
        // A script's click, or one long after the user's.
        {web, Page::NavigationTypeLinkClicked, true, false, Navigation::Refuse},
        {mail, Page::NavigationTypeLinkClicked, true, false, Navigation::Refuse},
        // A script's redirect, a form sent elsewhere: the preview shows the site only.
        {web, Page::NavigationTypeRedirect, true, true, Navigation::Refuse},
        {web, Page::NavigationTypeFormSubmitted, true, true, Navigation::Refuse},
        {web, Page::NavigationTypeOther, true, false, Navigation::Refuse},
        {mail, Page::NavigationTypeOther, true, true, Navigation::Refuse},
        // Embedded web content loads as it will once published.
        {web, Page::NavigationTypeOther, false, false, Navigation::Load},
        // Other schemes never reach the desktop, clicked or not.
        {share, Page::NavigationTypeLinkClicked, true, true, Navigation::Refuse},
        {QUrl(QStringLiteral("sftp://host/file")), Page::NavigationTypeLinkClicked, true, true, Navigation::Refuse},
        {QUrl(QStringLiteral("x-custom:run")), Page::NavigationTypeLinkClicked, false, true, Navigation::Refuse},
        {share, Page::NavigationTypeOther, false, false, Navigation::Refuse},
        // The site's own pages stay in the preview, clicked or not.
        {inside, Page::NavigationTypeLinkClicked, true, true, Navigation::Load},
        {inside, Page::NavigationTypeLinkClicked, true, false, Navigation::Load},
        {inside, Page::NavigationTypeTyped, true, false, Navigation::Load},
        {QUrl(QStringLiteral("about:blank")), Page::NavigationTypeOther, false, false, Navigation::Load},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(PreviewWebPage::decide(testCase.url, testCase.type, testCase.isMainFrame, testCase.userGesture),
                  testCase.expected)
            << testCase.url.toString().toStdString() << " type " << int(testCase.type) << " main "
            << testCase.isMainFrame << " gesture " << testCase.userGesture;
    }
}

TEST_F(DetailWorkspaceTest, aPageScriptCannotReadTheAppsOwnFolders) {
    writeFile(sitePath(QStringLiteral(".git/config")),
              "[remote \"origin\"]\n\turl = https://user:secret@example.com/site.git\n");
    ASSERT_TRUE(QFile::link(QStringLiteral(".git/config"), sitePath(QStringLiteral("settings.txt"))));
    writeFile(sitePath(QStringLiteral("notes.txt")), "public");
    // Each fetch reports whether it could read the file.
    writeFile(sitePath(QStringLiteral("index.htm")),
              page("Home",
                   "<script>"
                   "const paths = ['.kestrion-chats/chat_history.json', '.git/config', 'settings.txt',"
                   " 'notes.txt'];"
                   "Promise.all(paths.map(p => fetch(p).then(r => r.text()).then(() => 'read', () => 'failed')))"
                   ".then(outcomes => { document.title = outcomes.join(' '); });"
                   "</script>"));
    openWindow();
    context->chat()->appendKestrionStatus(QStringLiteral("a private conversation"));
    ASSERT_TRUE(
        eventually([&] { return QFile::exists(sitePath(QStringLiteral(".kestrion-chats/chat_history.json"))); }));

    showTab(DetailWorkspaceTab::Preview);

    ASSERT_TRUE(showsPreviewTitled(QStringLiteral("failed failed failed read")));
}

TEST_F(DetailWorkspaceTest, onlyAUsersClickHandsAWebOrMailAddressToTheDesktop) {
    const QByteArray links = "<style>a { display: block; padding: 6px; }</style>"
                             "<a id=\"out\" href=\"https://example.com/docs\">docs</a>"
                             "<a id=\"blank\" target=\"_blank\" href=\"http://example.org/\">new window</a>"
                             "<a id=\"mail\" href=\"mailto:owner@example.com\">mail</a>"
                             "<a id=\"smb\" href=\"smb://server/share\">share</a>"
                             "<a id=\"sftp\" target=\"_blank\" href=\"sftp://host/file\">sftp</a>"
                             "<a id=\"moves\" href=\"moves.htm\">moves</a>"
                             "<a id=\"clicks\" href=\"clicks.htm\">clicks</a>"
                             "<a id=\"away\" href=\"http://127.0.0.1:9/away\">away</a>"
                             "<a id=\"file\" href=\"file:///etc/hostname\">outside file</a>";
    // Opens a window as soon as it loads, and says how that went.
    writeFile(sitePath(QStringLiteral("index.htm")),
              page("Home", "<script>"
                           "const popup = window.open('http://127.0.0.1:9/popup');"
                           "document.title = performance.getEntriesByType('navigation')[0].type +"
                           " (popup ? ' opened' : ' refused');"
                           "</script>" +
                               links));
    // Leave for another address as soon as they load.
    writeFile(sitePath(QStringLiteral("moves.htm")),
              page("Moves", links + "<script>location.href = 'http://127.0.0.1:9/moved';</script>"));
    writeFile(sitePath(QStringLiteral("clicks.htm")),
              page("Clicks", links + "<script>addEventListener('load', () => document.getElementById('away').click());"
                                     "</script>"));
    DesktopRecorder desktop;
    openWindow();
    showTab(DetailWorkspaceTab::Preview);
    ASSERT_TRUE(eventually([&] { return test::hasWebPreview(preview()); }));
    auto* pageObject = qobject_cast<PreviewWebPage*>(webPage());
    ASSERT_NE(pageObject, nullptr);
    pageObject->setExternalOpener([&desktop](const QUrl& url) { desktop.opened.append(url); });
    QSignalSpy blocked(test::webView(preview())->interceptor(), &PreviewUrlInterceptor::requestBlocked);
    const QUrl docs(QStringLiteral("https://example.com/docs"));
    QList<QUrl> expected;
    // The click on "docs" is the control: once its address arrives, anything the
    // page did before it has been decided.
    const auto clickDocs = [&] {
        ASSERT_TRUE(clickElement(QStringLiteral("out")));
        expected << docs;
        ASSERT_TRUE(becomes([&] { return desktop.opened; }, expected, pageTimeoutMs));
    };

    ASSERT_TRUE(showsPreviewTitled(QStringLiteral("navigate refused")));
    clickDocs();
    // Every reload runs the page's script again, with the same outcome.
    webPage()->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(showsPreviewTitled(QStringLiteral("reload refused")));
    clickDocs();

    // A click on a link asking for a new window, and on a mail address.
    ASSERT_TRUE(clickElement(QStringLiteral("blank")));
    expected << QUrl(QStringLiteral("http://example.org/"));
    ASSERT_TRUE(becomes([&] { return desktop.opened; }, expected, pageTimeoutMs));
    ASSERT_TRUE(clickElement(QStringLiteral("mail")));
    expected << QUrl(QStringLiteral("mailto:owner@example.com"));
    ASSERT_TRUE(becomes([&] { return desktop.opened; }, expected, pageTimeoutMs));

    // Other schemes are refused even when clicked, in this window or a new one.
    for (const QString& id : {QStringLiteral("smb"), QStringLiteral("sftp")}) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(clickElement(id));
        clickDocs();
    }
    EXPECT_EQ(webPage()->url(), QUrl::fromLocalFile(sitePath(QStringLiteral("index.htm"))));

    // A link inside the site still changes the page; the click is spent on that,
    // so the new page cannot go on to leave for another address by itself.
    for (const QString& name : {QStringLiteral("moves"), QStringLiteral("clicks")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(clickElement(name));
        ASSERT_TRUE(showsPreviewTitled(name.at(0).toUpper() + name.mid(1)));
        clickDocs();
        EXPECT_EQ(webPage()->url(), QUrl::fromLocalFile(sitePath(name + QStringLiteral(".htm"))));
    }

    // A file outside the site stays in the preview's hands, which refuse it.
    ASSERT_TRUE(clickElement(QStringLiteral("file")));
    ASSERT_TRUE(eventually(
        [&] {
            return std::any_of(blocked.cbegin(), blocked.cend(), [](const QList<QVariant>& call) {
                return call.first().toUrl() == QUrl(QStringLiteral("file:///etc/hostname"));
            });
        },
        pageTimeoutMs));
    EXPECT_EQ(desktop.opened, expected);
}

TEST_F(DetailWorkspaceTest, aReplyThatChangesAStylesheetShowsInThePreviewOfThePage) {
    writeFile(sitePath(QStringLiteral("style.css")), "h1 { color: rgb(255, 0, 0); }\n");
    writeFile(sitePath(QStringLiteral("index.htm")),
              page("Home", "<link rel=\"stylesheet\" href=\"style.css\"><h1>Hello</h1>"));
    openWindow();
    showTab(DetailWorkspaceTab::Preview);
    ASSERT_TRUE(showsPreviewTitled(QStringLiteral("Home")));
    const QString colour = QStringLiteral("getComputedStyle(document.querySelector('h1')).color");
    ASSERT_TRUE(becomes([&] { return evaluate(webPage(), colour).toString(); }, QStringLiteral("rgb(255, 0, 0)")));

    writeFile(sitePath(QStringLiteral("style.css")), "h1 { color: rgb(0, 0, 255); }\n");
    Q_EMIT context->chat()->filesWritten(site, {QStringLiteral("style.css")});

    ASSERT_TRUE(becomes([&] { return evaluate(webPage(), colour).toString(); }, QStringLiteral("rgb(0, 0, 255)"),
                        pageTimeoutMs));
}

// Counts the loads the page really starts and finishes. A load starts asynchronously: a script's
// round trip through the page after a step that must not load gives a load it wrongly began the
// time to be seen.
TEST_F(DetailWorkspaceTest, theWebViewLoadsAgainOnlyForANewFileOrCounter) {
    writeFile(sitePath(QStringLiteral("a.htm")), page("A"));
    writeFile(sitePath(QStringLiteral("b.htm")), page("B"));
    IndexPreviewWebView view;
    view.resize(400, 300);
    view.show();
    QSignalSpy started(view.page(), &QWebEnginePage::loadStarted);
    QSignalSpy finished(view.page(), &QWebEnginePage::loadFinished);
    const auto loadsAfter = [&](qsizetype count) {
        EXPECT_TRUE(becomes([&] { return finished.size(); }, count, pageTimeoutMs));
        EXPECT_EQ(started.size(), count);
    };

    view.apply(sitePath(QStringLiteral("a.htm")), site, 1);
    loadsAfter(1);
    // The same file under another spelling, with the same counter: no load.
    view.apply(sitePath(QStringLiteral("./a.htm")), site, 1);
    EXPECT_EQ(evaluate(view.page(), QStringLiteral("document.title")).toString(), QStringLiteral("A"));
    EXPECT_EQ(started.size(), 1);
    EXPECT_FALSE(view.page()->isLoading());
    view.apply(sitePath(QStringLiteral("a.htm")), site, 2);
    loadsAfter(2);
    view.apply(sitePath(QStringLiteral("b.htm")), site, 2);
    loadsAfter(3);
    EXPECT_EQ(view.view()->title(), QStringLiteral("B"));
    for (const QList<QVariant>& load : finished) {
        EXPECT_TRUE(load.first().toBool());
    }
}

TEST_F(DetailWorkspaceTest, placeholdersExplainAnEmptyTab) {
    settings.setOutputDirectoryPath(std::nullopt);
    openWindow();
    showTab(DetailWorkspaceTab::Preview);
    ASSERT_TRUE(eventually([&] { return preview()->isShowingPlaceholder(); }));
    EXPECT_EQ(preview()->placeholder()->title(), PreviewWorkspace::noDirectoryTitle);
    EXPECT_EQ(preview()->placeholder()->subtitle(),
              QStringLiteral("Choose a website directory in Settings to preview, or click an HTML, CSS, or image file "
                             "in Website Files."));
    showTab(DetailWorkspaceTab::Source);
    ASSERT_TRUE(eventually([&] { return source()->isShowingPlaceholder(); }));
    EXPECT_EQ(source()->placeholder()->title(), QStringLiteral("No website directory"));
    EXPECT_EQ(source()->placeholder()->subtitle(), SourceWorkspace::noDirectorySubtitle);

    settings.setOutputDirectoryPath(site);
    ASSERT_TRUE(becomes([&] { return source()->placeholder()->title(); }, QStringLiteral("Nothing to edit")));
    showTab(DetailWorkspaceTab::Preview);
    ASSERT_TRUE(becomes([&] { return preview()->placeholder()->title(); }, QStringLiteral("Nothing to preview")));
    EXPECT_FALSE(test::hasWebPreview(preview()));
    EXPECT_EQ(preview()->placeholder()->accessibleName(), QStringLiteral("Nothing to preview"));

    writeFile(sitePath(QStringLiteral("logo.png")), "not really a png");
    writeFile(sitePath(QStringLiteral("index.html")), page("Home"));
    state()->setPreviewSelectedRelativePath(QStringLiteral("logo.png"));
    showTab(DetailWorkspaceTab::Source);
    ASSERT_TRUE(becomes([&] { return source()->placeholder()->title(); }, QStringLiteral("No source for this file")));
    EXPECT_TRUE(source()->isShowingPlaceholder());
    EXPECT_EQ(source()->placeholder()->subtitle(), SourceWorkspace::noSourceSubtitle);
}

TEST_F(DetailWorkspaceTest, editingKeepsUnsavedTextThroughAReplyAndCtrlSSavesAndReloadsThePreview) {
    writeFile(sitePath(QStringLiteral("index.htm")), page("Home", "<p id=\"t\">old</p>"));
    openWindow();
    showTab(DetailWorkspaceTab::Source);
    MultilineTextView* editor = this->editor();
    ASSERT_TRUE(becomes([&] { return editor->toPlainText(); }, QString::fromUtf8(page("Home", "<p id=\"t\">old</p>"))));
    EXPECT_FALSE(source()->isShowingPlaceholder());
    EXPECT_EQ(source()->captionLabel()->text(), QStringLiteral("index.htm"));
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_FALSE(unsavedLabel()->isVisible());
    // Monospaced as the reader sees it, not as the font's flags say.
    const QFontMetricsF editorMetrics(editor->font());
    EXPECT_EQ(editorMetrics.horizontalAdvance(QLatin1Char('i')), editorMetrics.horizontalAdvance(QLatin1Char('M')))
        << QFontInfo(editor->font()).family().toStdString();

    const QString edited = QString::fromUtf8(page("Edited", "<p id=\"t\">mine</p>"));
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, edited.left(edited.size() - 1)); // the final line break as Return:
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(editor->toPlainText(), edited);
    EXPECT_EQ(state()->previewSourceDocument(), edited);
    EXPECT_TRUE(saveButton()->isEnabled());
    EXPECT_TRUE(unsavedLabel()->isVisible());
    EXPECT_EQ(unsavedLabel()->text(), QStringLiteral("Unsaved changes"));

    // A reply rewrites the file: the user's unsaved text stays, and the tab says so.
    writeFile(sitePath(QStringLiteral("index.htm")), page("From the model"));
    const qint64 before = state()->previewReloadNonce();
    Q_EMIT context->chat()->filesWritten(site, {QStringLiteral("index.htm")});
    EXPECT_GT(state()->previewReloadNonce(), before);
    ASSERT_TRUE(becomes([&] { return diskChangeText(); }, QStringLiteral("This file was changed on disk.")));
    EXPECT_FALSE(diskChangeBar()->accessibleName().isEmpty());
    EXPECT_EQ(editor->toPlainText(), edited);
    EXPECT_TRUE(state()->isPreviewSourceDirty());
    saveScreenshot(QStringLiteral("source_changed_on_disk.png"));

    // Keeping the edited version hides the bar; the save then overwrites without a question.
    ASSERT_TRUE(clickSourceButton(QStringLiteral("Keep my version")));
    EXPECT_EQ(diskChangeText(), QString());
    EXPECT_EQ(editor->toPlainText(), edited);

    const qint64 beforeSave = state()->previewReloadNonce();
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    // The shortcut presses the button visibly, which clicks a moment later.
    ASSERT_TRUE(eventually([&] { return !state()->isPreviewSourceDirty(); }));
    EXPECT_EQ(readFile(sitePath(QStringLiteral("index.htm"))), edited.toUtf8());
    EXPECT_FALSE(state()->isPreviewSourceDirty());
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_FALSE(unsavedLabel()->isVisible());
    EXPECT_GT(state()->previewReloadNonce(), beforeSave);
    saveScreenshot(QStringLiteral("source_saved.png"));

    showTab(DetailWorkspaceTab::Preview);
    ASSERT_TRUE(showsPreviewTitled(QStringLiteral("Edited")));
    EXPECT_EQ(evaluate(webPage(), QStringLiteral("document.getElementById('t').textContent")).toString(),
              QStringLiteral("mine"));
}

TEST_F(DetailWorkspaceTest, reloadFromDiskDropsTheEditsOnlyAfterTheQuestion) {
    writeFile(sitePath(QStringLiteral("index.html")), page("Home"));
    openWindow();
    ASSERT_TRUE(editIndex(QString::fromUtf8(page("Home")), QStringLiteral("my draft")));
    writeFile(sitePath(QStringLiteral("index.html")), page("From the model"));
    finishReply();
    ASSERT_TRUE(becomes([&] { return diskChangeText(); }, QStringLiteral("This file was changed on disk.")));

    answerNextMessageBox(QStringLiteral("Cancel"));
    ASSERT_TRUE(clickSourceButton(QStringLiteral("Reload from disk")));
    QApplication::processEvents();
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("my draft"));
    EXPECT_EQ(diskChangeText(), QStringLiteral("This file was changed on disk."));

    answerNextMessageBox(QStringLiteral("Discard"));
    ASSERT_TRUE(clickSourceButton(QStringLiteral("Reload from disk")));
    ASSERT_TRUE(becomes([&] { return editor()->toPlainText(); }, QString::fromUtf8(page("From the model"))));
    EXPECT_FALSE(state()->isPreviewSourceDirty());
    EXPECT_EQ(diskChangeText(), QString());
    EXPECT_EQ(readFile(sitePath(QStringLiteral("index.html"))), page("From the model"));

    // Without edits a change on disk simply reloads.
    writeFile(sitePath(QStringLiteral("index.html")), page("Again"));
    finishReply();
    ASSERT_TRUE(becomes([&] { return editor()->toPlainText(); }, QString::fromUtf8(page("Again"))));
    EXPECT_EQ(diskChangeText(), QString());
}

TEST_F(DetailWorkspaceTest, aReplyThatMakesAnotherFileThePreviewedOneLeavesTheEditsWhereTheyAre) {
    const QString html = sitePath(QStringLiteral("index.html"));
    writeFile(html, page("Html"));
    openWindow();
    ASSERT_TRUE(editIndex(QString::fromUtf8(page("Html")), QStringLiteral("my draft")));

    // index.htm comes first as the index page: the preview shows it from now on.
    writeFile(sitePath(QStringLiteral("index.htm")), page("Htm"));
    finishReply();
    ASSERT_TRUE(eventually([&] { return !diskChangeText().isEmpty(); }));
    EXPECT_TRUE(diskChangeText().contains(QStringLiteral("index.htm "))) << diskChangeText().toStdString();
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("my draft"));
    EXPECT_EQ(controller()->sourceFile(), html);
    EXPECT_FALSE(source()->isShowingPlaceholder());
    EXPECT_EQ(source()->captionLabel()->text(), QStringLiteral("index.html"));

    // The preview shows what is on disk, never the unsaved text.
    showTab(DetailWorkspaceTab::Preview);
    ASSERT_TRUE(showsPreviewTitled(QStringLiteral("Htm")));
    showTab(DetailWorkspaceTab::Source);
    QApplication::processEvents();
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("my draft"));
    EXPECT_EQ(source()->captionLabel()->text(), QStringLiteral("index.html"));

    ASSERT_TRUE(clickSourceButton(QStringLiteral("Keep my version")));
    EXPECT_EQ(diskChangeText(), QString());
    controller()->saveSource();
    EXPECT_EQ(readFile(html), "my draft");
    EXPECT_EQ(readFile(sitePath(QStringLiteral("index.htm"))), page("Htm"));
}

TEST_F(DetailWorkspaceTest, aFileDeletedOnDiskKeepsItsEditsAndASaveWritesItAgain) {
    const QString html = sitePath(QStringLiteral("index.html"));
    writeFile(html, page("Html"));
    openWindow();
    ASSERT_TRUE(editIndex(QString::fromUtf8(page("Html")), QStringLiteral("my draft")));

    ASSERT_TRUE(QFile::remove(html));
    finishReply();
    ASSERT_TRUE(becomes([&] { return diskChangeText(); }, QStringLiteral("This file was deleted on disk.")));
    EXPECT_FALSE(source()->isShowingPlaceholder());
    EXPECT_EQ(source()->captionLabel()->text(), QStringLiteral("index.html"));
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("my draft"));

    // Saving over a deletion is a choice too.
    QString question;
    answerNextMessageBox(QStringLiteral("Overwrite"), &question);
    ASSERT_TRUE(clickSourceButton(QStringLiteral("Save")));
    EXPECT_TRUE(question.contains(QStringLiteral("index.html"))) << question.toStdString();
    EXPECT_EQ(readFile(html), "my draft");
    EXPECT_FALSE(state()->isPreviewSourceDirty());
    ASSERT_TRUE(becomes([&] { return diskChangeText(); }, QString()));
    EXPECT_EQ(source()->captionLabel()->text(), QStringLiteral("index.html"));
}

TEST_F(DetailWorkspaceTest, aSaveOverAFileChangedSinceItWasLoadedAsksFirst) {
    const QString html = sitePath(QStringLiteral("index.html"));
    writeFile(html, page("Html"));
    openWindow();
    ASSERT_TRUE(editIndex(QString::fromUtf8(page("Html")), QStringLiteral("my draft")));
    // Changed behind the app's back, with no refresh since: only the save can notice.
    writeFile(html, page("Elsewhere"));

    QString question;
    answerNextMessageBox(QStringLiteral("Cancel"), &question);
    ASSERT_TRUE(clickSourceButton(QStringLiteral("Save")));
    EXPECT_TRUE(question.contains(QStringLiteral("index.html"))) << question.toStdString();
    EXPECT_EQ(readFile(html), page("Elsewhere"));
    EXPECT_TRUE(state()->isPreviewSourceDirty());
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("my draft"));
    EXPECT_EQ(diskChangeText(), QStringLiteral("This file was changed on disk."));

    answerNextMessageBox(QStringLiteral("Overwrite"));
    ASSERT_TRUE(clickSourceButton(QStringLiteral("Save")));
    EXPECT_EQ(readFile(html), "my draft");
    EXPECT_FALSE(state()->isPreviewSourceDirty());

    // Once saved, the file on disk is the editor's: the next save asks nothing.
    QTest::keyClicks(editor(), QStringLiteral(" more"));
    ASSERT_TRUE(clickSourceButton(QStringLiteral("Save")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(readFile(html), "my draft more");
}

TEST_F(DetailWorkspaceTest, aFileThatIsNotUtf8OpensAndIsSavedBackAsUtf8) {
    // Latin-1 "café!" with an odd byte count, so it is neither UTF-8 nor UTF-16.
    writeFile(sitePath(QStringLiteral("index.html")), "<p>caf\xe9!</p>\n");
    openWindow();
    showTab(DetailWorkspaceTab::Source);
    MultilineTextView* editor = this->editor();
    ASSERT_TRUE(becomes([&] { return editor->toPlainText(); }, QStringLiteral("<p>caf\uFFFD!</p>\n")));
    EXPECT_FALSE(state()->isPreviewSourceDirty());
    EXPECT_FALSE(state()->previewSourceSaveError().has_value());

    editor->moveCursor(QTextCursor::End);
    // Typed as the editor would receive it from an input method (the test's key
    // events are ASCII only).
    editor->textCursor().insertText(QStringLiteral("<p>\u00e9t\u00e9</p>"));
    QTest::mouseClick(saveButton(), Qt::LeftButton);

    const QByteArray saved = readFile(sitePath(QStringLiteral("index.html")));
    EXPECT_EQ(saved, QStringLiteral("<p>caf\uFFFD!</p>\n<p>\u00e9t\u00e9</p>").toUtf8());
    EXPECT_FALSE(test::child<QLabel>(source(), "errorLabel")->isVisible());
}

TEST_F(DetailWorkspaceTest, crlfLineEndsDoNotMakeAFreshFileLookEdited) {
    writeFile(sitePath(QStringLiteral("index.htm")), "<p>one</p>\r\n<p>two</p>\r\n");
    openWindow();
    showTab(DetailWorkspaceTab::Source);
    ASSERT_TRUE(
        becomes([&] { return state()->previewSourceBaseline(); }, QStringLiteral("<p>one</p>\r\n<p>two</p>\r\n")));
    QApplication::processEvents();
    EXPECT_FALSE(state()->isPreviewSourceDirty());
    EXPECT_FALSE(saveButton()->isEnabled());
}

TEST_F(DetailWorkspaceTest, saveErrorsAreShownAndNothingIsWrittenOutsideTheDirectory) {
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("victim.htm"));
    writeFile(target, page("Victim"));
    ASSERT_TRUE(QFile::link(target, sitePath(QStringLiteral("index.htm"))));
    openWindow();
    showTab(DetailWorkspaceTab::Source);
    // A file reached through a link leading out is not read either.
    ASSERT_TRUE(becomes([&] { return state()->previewSourceSaveError(); },
                        std::optional<QString>(DetailWorkspaceController::couldNotReadMessage)));
    state()->setPreviewSourceDocument(QStringLiteral("overwritten"));

    controller()->saveSource();

    EXPECT_EQ(readFile(target), page("Victim"));
    EXPECT_EQ(state()->previewSourceSaveError(), DetailWorkspaceController::outsideDirectoryMessage);
    EXPECT_TRUE(state()->isPreviewSourceDirty());
    QApplication::processEvents();
    const QLabel* error = test::child<QLabel>(source(), "errorLabel");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), DetailWorkspaceController::outsideDirectoryMessage);
    EXPECT_EQ(error->accessibleName(), DetailWorkspaceController::outsideDirectoryMessage);

    // Text that has no UTF-8 form (a lone surrogate) is refused as well.
    writeFile(sitePath(QStringLiteral("real.htm")), page("Real"));
    controller()->loadPreviewSourceFromDisk(sitePath(QStringLiteral("real.htm")));
    state()->setPreviewSourceDocument(QStringLiteral("bad ") + QChar(0xD800));
    controller()->saveSource();
    EXPECT_EQ(state()->previewSourceSaveError(), QStringLiteral("Could not encode as UTF-8."));
    EXPECT_EQ(readFile(sitePath(QStringLiteral("real.htm"))), page("Real"));

    // A file that vanished cannot be read back.
    ASSERT_TRUE(QFile::remove(sitePath(QStringLiteral("real.htm"))));
    controller()->loadPreviewSourceFromDisk(sitePath(QStringLiteral("real.htm")));
    EXPECT_EQ(state()->previewSourceSaveError(), QStringLiteral("Could not read file."));
    EXPECT_TRUE(state()->previewSourceDocument().isEmpty());
    EXPECT_TRUE(state()->previewSourceBaseline().isEmpty());
}

TEST_F(DetailWorkspaceTest, aSaveThroughAChainOfLinksLandsWhereTheLinksReallyLead) {
    // X/a.html names d1/d2/d3/a.html, whose text "../../../.bashrc" leads to the
    // site's own .bashrc, not to the one that text names beside X.
    const QString deep = dir.filePath(QStringLiteral("a/b/site"));
    const QString outsideFile = dir.filePath(QStringLiteral("a/.bashrc"));
    writeFile(outsideFile, "original");
    writeFile(deep + QStringLiteral("/.bashrc"), "decoy");
    ASSERT_TRUE(QDir().mkpath(deep + QStringLiteral("/d1/d2/d3")));
    ASSERT_TRUE(QFile::link(QStringLiteral("d1/d2/d3"), deep + QStringLiteral("/X")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../../../.bashrc"), deep + QStringLiteral("/d1/d2/d3/a.html")));
    settings.setOutputDirectoryPath(deep);
    openWindow();

    controller()->loadPreviewSourceFromDisk(deep + QStringLiteral("/X/a.html"));
    EXPECT_EQ(state()->previewSourceDocument(), QStringLiteral("decoy"));
    state()->setPreviewSourceDocument(QStringLiteral("saved"));
    controller()->saveSource();

    EXPECT_EQ(state()->previewSourceSaveError(), std::nullopt);
    EXPECT_EQ(readFile(outsideFile), "original");
    EXPECT_EQ(readFile(deep + QStringLiteral("/.bashrc")), "saved");
    EXPECT_TRUE(QFileInfo(deep + QStringLiteral("/d1/d2/d3/a.html")).isSymLink());
}

TEST_F(DetailWorkspaceTest, aPipeOrDeviceNeverHangsTheSourceTabAndAHugeFileIsNotLoaded) {
    const QString index = sitePath(QStringLiteral("index.html"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(index).constData(), 0600), 0);
    openWindow();
    showTab(DetailWorkspaceTab::Source);
    ASSERT_TRUE(becomes([&] { return source()->placeholder()->title(); }, SourceWorkspace::nothingTitle));
    EXPECT_TRUE(source()->isShowingPlaceholder());
    // Even when asked to load it directly, the pipe is refused at once.
    controller()->loadPreviewSourceFromDisk(index);
    EXPECT_EQ(state()->previewSourceSaveError(), DetailWorkspaceController::couldNotReadMessage);

    ASSERT_TRUE(QFile::remove(index));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), index));
    state()->bumpPreviewReloadNonce();
    QApplication::processEvents();
    EXPECT_TRUE(eventually([&] { return source()->isShowingPlaceholder(); }));
    EXPECT_EQ(source()->placeholder()->title(), SourceWorkspace::nothingTitle);
    controller()->loadPreviewSourceFromDisk(index);
    EXPECT_EQ(state()->previewSourceSaveError(), DetailWorkspaceController::couldNotReadMessage);
    EXPECT_TRUE(state()->previewSourceDocument().isEmpty());

    // A real page over the cap is not loaded; the tab says why.
    ASSERT_TRUE(QFile::remove(index));
    writeFile(index, page("Huge"));
    ASSERT_TRUE(QFile::resize(index, OutputIndexFile::maxTextFileBytes + 1));
    state()->bumpPreviewReloadNonce();
    ASSERT_TRUE(becomes([&] { return source()->placeholder()->title(); }, SourceWorkspace::tooLargeTitle));
    EXPECT_TRUE(source()->isShowingPlaceholder());
    EXPECT_EQ(source()->placeholder()->subtitle(),
              QStringLiteral("This file is too large to edit here (over 16 MiB)."));
    EXPECT_TRUE(state()->previewSourceDocument().isEmpty());
    controller()->saveSource(); // nothing loaded, so nothing may be written back
    EXPECT_EQ(QFileInfo(index).size(), OutputIndexFile::maxTextFileBytes + 1);

    writeFile(index, page("Small"));
    state()->bumpPreviewReloadNonce();
    ASSERT_TRUE(eventually([&] { return !source()->isShowingPlaceholder(); }));
    EXPECT_EQ(state()->previewSourceDocument(), QString::fromUtf8(page("Small")));
}

TEST_F(DetailWorkspaceTest, pickingAnotherFileWithUnsavedEditsAsksFirst) {
    writeFile(sitePath(QStringLiteral("index.htm")), page("Home"));
    writeFile(sitePath(QStringLiteral("about.htm")), page("About"));
    openWindow();
    showTab(DetailWorkspaceTab::Source);
    ASSERT_TRUE(becomes([&] { return editor()->toPlainText(); }, QString::fromUtf8(page("Home"))));
    editor()->setFocus();
    QTest::keyClicks(editor(), QStringLiteral("draft "));
    ASSERT_TRUE(state()->isPreviewSourceDirty());

    // Cancel: nothing changes, the draft stays.
    QString question;
    answerNextMessageBox(QStringLiteral("Cancel"), &question);
    ASSERT_TRUE(clickTreeRow(QStringLiteral("about.htm")));
    EXPECT_TRUE(question.contains(QStringLiteral("index.htm"))) << question.toStdString();
    EXPECT_FALSE(state()->previewSelectedRelativePath().has_value());
    EXPECT_EQ(state()->detailWorkspaceTab(), DetailWorkspaceTab::Source);
    EXPECT_TRUE(state()->previewSourceDocument().startsWith(QStringLiteral("draft ")));

    // Discard: the other file opens, in Preview and then in Source.
    answerNextMessageBox(QStringLiteral("Discard"));
    ASSERT_TRUE(clickTreeRow(QStringLiteral("about.htm")));
    EXPECT_EQ(state()->previewSelectedRelativePath(), QStringLiteral("about.htm"));
    EXPECT_EQ(state()->detailWorkspaceTab(), DetailWorkspaceTab::Preview);
    showTab(DetailWorkspaceTab::Source);
    ASSERT_TRUE(becomes([&] { return editor()->toPlainText(); }, QString::fromUtf8(page("About"))));
    EXPECT_EQ(source()->captionLabel()->text(), QStringLiteral("about.htm"));
    EXPECT_FALSE(state()->isPreviewSourceDirty());
    EXPECT_EQ(readFile(sitePath(QStringLiteral("index.htm"))), page("Home"));

    // Clicking the file being edited again asks nothing.
    QTest::keyClicks(editor(), QStringLiteral("more "));
    ASSERT_TRUE(clickTreeRow(QStringLiteral("about.htm")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    showTab(DetailWorkspaceTab::Source);
    QApplication::processEvents();
    EXPECT_TRUE(state()->previewSourceDocument().startsWith(QStringLiteral("more ")));
}

TEST_F(DetailWorkspaceTest, choosingAnotherDirectoryWithUnsavedEditsAsksFirst) {
    QTemporaryDir other;
    writeFile(sitePath(QStringLiteral("index.htm")), page("Home"));
    writeFile(other.filePath(QStringLiteral("index.htm")), page("Other"));
    openWindow();
    showTab(DetailWorkspaceTab::Source);
    ASSERT_TRUE(becomes([&] { return editor()->toPlainText(); }, QString::fromUtf8(page("Home"))));
    QTest::keyClicks(editor(), QStringLiteral("draft "));

    const auto chooseOther = [&] {
        test::child<Sidebar>(window.get(), "sidebar")->pickOutputFolder();
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(eventually([&] { return (dialog = window->findChild<QFileDialog*>()) != nullptr; }));
        Q_EMIT dialog->fileSelected(other.path());
        dialog->close();
    };
    answerNextMessageBox(QStringLiteral("Cancel"));
    chooseOther();
    EXPECT_EQ(settings.outputDirectoryPath(), site);
    EXPECT_TRUE(state()->previewSourceDocument().startsWith(QStringLiteral("draft ")));

    answerNextMessageBox(QStringLiteral("Discard"));
    chooseOther();
    EXPECT_EQ(settings.outputDirectoryPath(), other.path());
    ASSERT_TRUE(becomes([&] { return editor()->toPlainText(); }, QString::fromUtf8(page("Other"))));
    EXPECT_FALSE(state()->isPreviewSourceDirty());
}

TEST_F(DetailWorkspaceTest, sourceControlsHaveAccessibleNames) {
    writeFile(sitePath(QStringLiteral("index.htm")), page("Home"));
    openWindow();
    showTab(DetailWorkspaceTab::Source);
    ASSERT_TRUE(eventually([&] { return !source()->isShowingPlaceholder(); }));
    EXPECT_EQ(editor()->accessibleName(), QStringLiteral("Source editor"));
    EXPECT_EQ(saveButton()->accessibleName(), QStringLiteral("Save"));
    EXPECT_EQ(saveButton()->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_NE(editor()->focusPolicy() & Qt::TabFocus, 0);
    EXPECT_FALSE(editor()->hasSubmitAction());
    EXPECT_TRUE(editor()->placeholderText().isEmpty());
}

TEST_F(DetailWorkspaceTest, preferencesEditEverySettingAtOnce) {
    openWindow();
    QAction* open = nullptr;
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("Preferences…")) {
            open = action;
        }
    }
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    open->trigger();
    auto* dialog = window->findChild<PreferencesDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(eventually([&] { return dialog->isVisible(); }));
    auto* apiKey = test::child<QLineEdit>(dialog, "apiKeyField");
    auto* model = test::child<QComboBox>(dialog, "modelField");
    auto* panelToken = test::child<QLineEdit>(dialog, "panelTokenField");
    auto* publishChats = test::child<QCheckBox>(dialog, "publishChatsField");
    auto* streamReplies = test::child<QCheckBox>(dialog, "streamRepliesField");
    QAction* revealApiKey = test::child<QAction>(dialog, "revealApiKeyAction");

    EXPECT_EQ(apiKey->echoMode(), QLineEdit::Password);
    QTest::keyClicks(apiKey, QStringLiteral("sk-abc"));
    EXPECT_EQ(settings.apiKey(), QStringLiteral("sk-abc"));
    revealApiKey->trigger();
    EXPECT_EQ(apiKey->echoMode(), QLineEdit::Normal);
    revealApiKey->trigger();
    EXPECT_EQ(apiKey->echoMode(), QLineEdit::Password);

    model->setCurrentText(QStringLiteral("gpt-4o"));
    EXPECT_EQ(settings.model(), QStringLiteral("gpt-4o"));
    QTest::keyClicks(test::child<QLineEdit>(dialog, "openAIBaseURLField"), QStringLiteral("http://127.0.0.1:9/v1"));
    EXPECT_EQ(settings.openAIBaseURL(), QStringLiteral("http://127.0.0.1:9/v1"));
    QTest::keyClicks(test::child<QLineEdit>(dialog, "panelBaseURLField"), QStringLiteral("https://panel.example.test"));
    EXPECT_EQ(settings.kestrionPanelBaseURL(), QStringLiteral("https://panel.example.test"));
    EXPECT_EQ(panelToken->echoMode(), QLineEdit::Password);
    QTest::keyClicks(panelToken, QStringLiteral("tok"));
    EXPECT_EQ(settings.kestrionApiToken(), QStringLiteral("tok"));
    // The token has an eye of its own, which leaves the key's field alone.
    test::child<QAction>(dialog, "revealPanelTokenAction")->trigger();
    EXPECT_EQ(panelToken->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(apiKey->echoMode(), QLineEdit::Password);
    EXPECT_EQ(publishChats->text(), QStringLiteral("Publish chats with the website"));
    EXPECT_TRUE(publishChats->isChecked());
    QTest::mouseClick(publishChats, Qt::LeftButton);
    EXPECT_FALSE(settings.deployIncludeChats());
    EXPECT_FALSE(streamReplies->isChecked());
    QTest::mouseClick(streamReplies, Qt::LeftButton);
    EXPECT_TRUE(settings.streamReplies());

    // Written to the store at once: a fresh settings object reads them back.
    AppSettings reread;
    EXPECT_EQ(reread.apiKey(), QStringLiteral("sk-abc"));
    EXPECT_EQ(reread.kestrionApiToken(), QStringLiteral("tok"));
    EXPECT_EQ(reread.model(), QStringLiteral("gpt-4o"));
    EXPECT_FALSE(reread.deployIncludeChats());
    EXPECT_TRUE(reread.streamReplies());

    // Changes made elsewhere show up in the open dialog.
    settings.setModel(QStringLiteral("gpt-3.5-turbo"));
    EXPECT_EQ(model->currentText(), QStringLiteral("gpt-3.5-turbo"));
    settings.setDeployIncludeChats(true);
    EXPECT_TRUE(publishChats->isChecked());
    open->trigger();
    EXPECT_EQ(window->findChildren<PreferencesDialog*>().size(), 1);
}

} // namespace

#include "DetailWorkspaceTest.moc"

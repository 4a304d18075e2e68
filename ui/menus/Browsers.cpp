/*
 * Fills trees from lines of text and acts on the selected branch. TreeBrowser owns the tree:
 * AddPath grows it from the levels that BrowserTexts cuts, and SelectedPath reads the levels back
 * from the node texts, so those texts are the key for details, deletion and playing. The history
 * is read in steps, LoadPage fetching a page and TakePage adding it and restarting the timer, with
 * m_files, m_file and m_line as the position and an empty m_files meaning that nothing is being
 * read. The other two browsers rebuild their trees in one go.
 */
#include "ui/menus/Browsers.h"

#include <QHeaderView>
#include <QScroller>

#include <algorithm>
#include <map>

#include "ui/menus/BrowserTexts.h"

namespace vyra {
namespace {

// LoadPage asks for this many lines and TakePage reads as many, so both mean the same page.
constexpr int kHistoryPageLines = 64;
// Year, month, day, hour, camera and recording.
constexpr std::size_t kArchiveLevels = 6;

// Latin-1 maps each byte to one character, so SelectedPath gets the same bytes back through
// toLatin1.
QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

}  // namespace

TreeBrowser::TreeBrowser(MenuContext& context, QPoint position, bool stayOnTop,
                         const QString& lower, const QString& lowerRight)
    : MenuDialog(context, position, stayOnTop) {
    MenuButton* exit = AddExitButton({1, 1, 62, 12});
    connect(exit, &QAbstractButton::clicked, this, [this] { accept(); });
    m_refresh = AddButton("REFRESH", {65, 1, 62, 12});
    m_tree = new QTreeWidget(this);
    m_tree->setGeometry(Units(1, 14, 126, 68));
    m_tree->setHeaderHidden(true);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setFont(MenuFont(22));
    m_tree->setIndentation(28);
    SetCaptionColours(m_tree);
    // Rows tall enough for a finger.
    m_tree->setStyleSheet("QTreeView::item { padding: 6px 0px; }");
    QScroller::grabGesture(m_tree->viewport(), QScroller::LeftMouseButtonGesture);
    // One branch open at a time: opening a node closes its siblings.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* opened) {
        // A top-level node has no parent item; its siblings are then the tree's top-level items.
        QTreeWidgetItem* parent = opened->parent();
        const int count = parent ? parent->childCount() : m_tree->topLevelItemCount();
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* sibling = parent ? parent->child(i) : m_tree->topLevelItem(i);
            if (sibling != opened) {
                // Collapsing emits itemCollapsed, not itemExpanded, so this handler does not set
                // itself off again.
                sibling->setExpanded(false);
            }
        }
    });
    m_lower = AddButton(lower, {1, 83, 62, 12});
    m_lowerRight = AddButton(lowerRight, {65, 83, 62, 12});
    exit->setFocus();
}

QTreeWidgetItem* TreeBrowser::AddPath(const std::vector<std::string>& levels,
                                      bool alwaysAppendLast) {
    QTreeWidgetItem* parent = nullptr;
    for (std::size_t level = 0; level < levels.size(); ++level) {
        const QString text = Latin1(levels[level]);
        const bool last = level + 1 == levels.size();
        QTreeWidgetItem* found = nullptr;
        const int count = parent ? parent->childCount() : m_tree->topLevelItemCount();
        // Skipping the search for the last level is what lets two lines with the same text stand
        // as two nodes; the levels above are still shared.
        for (int i = 0; i < count && !(last && alwaysAppendLast); ++i) {
            QTreeWidgetItem* child = parent ? parent->child(i) : m_tree->topLevelItem(i);
            if (child->text(0) == text) {
                found = child;
                break;
            }
        }
        if (found == nullptr) {
            found = new QTreeWidgetItem(QStringList{text});
            if (parent) {
                parent->addChild(found);
            } else {
                m_tree->addTopLevelItem(found);
            }
        }
        parent = found;
    }
    return parent;
}

std::vector<std::string> TreeBrowser::SelectedPath() const {
    std::vector<std::string> path;
    for (QTreeWidgetItem* item = m_tree->currentItem(); item != nullptr; item = item->parent()) {
        // The walk goes from the node up to the root, so each text goes in front of those found
        // before.
        path.insert(path.begin(), item->text(0).toLatin1().toStdString());
    }
    return path;
}

bool TreeBrowser::Select(const std::vector<std::string>& path) {
    QTreeWidgetItem* parent = nullptr;
    QTreeWidgetItem* found = nullptr;
    for (const std::string& text : path) {
        found = nullptr;
        const int count = parent ? parent->childCount() : m_tree->topLevelItemCount();
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* child = parent ? parent->child(i) : m_tree->topLevelItem(i);
            if (child->text(0) == Latin1(text)) {
                found = child;
                break;
            }
        }
        // One missing level ends the search before anything is expanded or selected, so a failed
        // call leaves the tree as it was.
        if (found == nullptr) {
            return false;
        }
        parent = found;
    }
    for (QTreeWidgetItem* ancestor = found->parent(); ancestor != nullptr;
         ancestor = ancestor->parent()) {
        // This also sets off the handler from the constructor, which closes other branches beside
        // the one being opened.
        ancestor->setExpanded(true);
    }
    m_tree->setCurrentItem(found);
    return true;
}

CUserHistoryMenuDlg::CUserHistoryMenuDlg(MenuContext& context, QPoint position)
    : TreeBrowser(context, position, false, "DETAILS", "DELETE") {
    SetDialogNumber(1470, 1402);
    connect(m_refresh, &QAbstractButton::clicked, this, &CUserHistoryMenuDlg::Refresh);
    connect(m_lower, &QAbstractButton::clicked, this, &CUserHistoryMenuDlg::Details);
    connect(m_lowerRight, &QAbstractButton::clicked, this, &CUserHistoryMenuDlg::Delete);
    // On the station a page whenever the message loop has nothing else to do; a viewer spares
    // the station and the network.
    m_loader.setSingleShot(true);
    m_pageIntervalMs = Host() == MenuHost::Viewer ? kViewerPageIntervalMs : 0;
    connect(&m_loader, &QTimer::timeout, this, &CUserHistoryMenuDlg::LoadPage);
    // Begins with the file names the data already holds; only Refresh fetches them first.
    StartReading();
}

void CUserHistoryMenuDlg::Refresh() {
    // Returns before anything is cleared, so the tree and the reading position stay as they are
    // while a fetch is pending.
    if (IsPending()) {
        return;
    }
    // The timer stops and the old names go before the new ones are asked for, so no page of the
    // old list is requested meanwhile.
    m_loader.stop();
    m_files.clear();
    Tree()->clear();
    FetchThen({MenuNeed::Of(MenuNeed::Kind::HistoryFileNames)}, [this] { StartReading(); });
}

void CUserHistoryMenuDlg::StartReading() {
    Tree()->clear();
    m_files = Context().data.HistoryFileNames();
    m_file = 0;
    m_line = 0;
    // The first page at once.
    m_loader.start(0);
}

void CUserHistoryMenuDlg::LoadPage() {
    // LoadPage can also be called directly; stopping the timer keeps the scheduled step from
    // following on top of it.
    m_loader.stop();
    if (m_files.empty()) {
        return;
    }
    // Copied into the continuation, so that it still names the page that was asked for, whatever
    // becomes of m_files and m_line before it runs.
    const std::string file = m_files[m_file];
    const int line = m_line;
    FetchThen({MenuNeed::ForHistoryPage(file, line, kHistoryPageLines)},
              [this, file, line] { TakePage(file, line); });
}

void CUserHistoryMenuDlg::TakePage(const std::string& file, int firstLine) {
    std::vector<std::string> lines;
    if (!Context().data.ReadHistoryPage(file, firstLine, kHistoryPageLines, lines)) {
        // The file vanished: reading stops there.
        m_files.clear();
        return;
    }
    if (lines.empty()) {
        m_line = 0;
        if (++m_file == m_files.size()) {
            m_files.clear();
            return;
        }
    } else {
        m_line += static_cast<int>(lines.size());
        for (const std::string& text : lines) {
            // Each line gets an entry of its own, in the order read, even if its text occurs
            // twice; year, month, day, user and group are shared.
            AddPath(HistoryTreeLevels(text), true);
        }
    }
    // Restarted only once a page has been dealt with, so the interval counts from there and the
    // timer does not ask for the next page before this one is in.
    m_loader.start(m_pageIntervalMs);
}

void CUserHistoryMenuDlg::Details() {
    // A viewer shows no message box.
    if (Host() == MenuHost::Station) {
        ShowMessageBox(Context(), Position(), HistoryDetails(SelectedPath()));
    }
}

void CUserHistoryMenuDlg::Delete() {
    if (Host() == MenuHost::Viewer) {
        return;
    }
    // Has to come before the tree is cleared, since the path is read from its nodes.
    const std::vector<std::string> path = SelectedPath();
    // Reading stops before the question is put, so that the timer adds no pages while it stands or
    // while the history is being deleted.
    m_loader.stop();
    m_files.clear();
    m_file = 0;
    m_line = 0;
    Tree()->clear();
    if (!path.empty()) {
        const Deletion deletion = HistoryDeletion(path);
        if (ShowMessageBox(Context(), Position(), deletion.lines)) {
            Context().data.DeleteHistory(deletion.pattern);
        }
    }
    // Runs after a refusal or without a selection too, because the tree has already been emptied.
    StartReading();
}

CRemoteUsersMenuDlg::CRemoteUsersMenuDlg(MenuContext& context, QPoint position)
    : TreeBrowser(context, position, true, "ALLOW", "BAN") {
    SetDialogNumber(1450, 1383);
    connect(m_refresh, &QAbstractButton::clicked, this, &CRemoteUsersMenuDlg::Refresh);
    Rebuild();
}

void CRemoteUsersMenuDlg::Refresh() {
    FetchThen({MenuNeed::Of(MenuNeed::Kind::RemoteUsers)}, [this] { Rebuild(); });
}

void CRemoteUsersMenuDlg::Rebuild() {
    const std::vector<std::string> users = Context().data.RemoteUsers();
    Tree()->clear();
    for (const std::string& line : users) {
        AddPath(RemoteUserTreeLevels(line), false);
    }
}

CVideoArchiveMenuDlg::CVideoArchiveMenuDlg(MenuContext& context, QPoint position)
    : TreeBrowser(context, position, false, "PLAY", "DELETE") {
    SetDialogNumber(1476, 1408);
    // The paths are the first column's texts; the counts stand apart in a second one.
    Tree()->setColumnCount(2);
    // A tree's header stretches its last column by default; here the first takes the spare width
    // and the counts only what they need.
    Tree()->header()->setStretchLastSection(false);
    Tree()->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    Tree()->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    connect(m_refresh, &QAbstractButton::clicked, this, &CVideoArchiveMenuDlg::Refresh);
    connect(m_lower, &QAbstractButton::clicked, this, &CVideoArchiveMenuDlg::Play);
    connect(m_lowerRight, &QAbstractButton::clicked, this, &CVideoArchiveMenuDlg::Delete);
    Refresh();
}

void CVideoArchiveMenuDlg::Refresh() {
    Tree()->clear();
    // The listing comes in the order the folder holds the files. Its lines begin with the
    // start's year, month, day and hour, then the camera's two digits and the start time, so
    // in text order each level's nodes come in time order and the cameras by number.
    std::vector<MenuData::ArchiveEntry> listing = Context().data.ArchiveEntries();
    std::sort(listing.begin(), listing.end(),
              [](const auto& a, const auto& b) { return a.line < b.line; });
    // Running totals for this rebuild, keyed by hour node. The nodes stay valid as keys because
    // the tree is not cleared again before the map goes away.
    std::map<QTreeWidgetItem*, std::size_t> hourEvents;
    for (const MenuData::ArchiveEntry& entry : listing) {
        const std::vector<std::string> levels = ArchiveTreeLevels(entry.line);
        QTreeWidgetItem* recording = AddPath(levels, false);
        // An entry without a known count keeps its second column blank. The check on the levels
        // also guarantees that the recording has a camera and an hour above it, which the two
        // parent() calls below rely on.
        if (!entry.events || levels.size() < kArchiveLevels) {
            continue;
        }
        recording->setText(1, Latin1(EventCountText(*entry.events)));
        QTreeWidgetItem* hour = recording->parent()->parent();
        // The hour sums over all its cameras: recordings with 1 and 3 events make it read "1
        // EVENT" and then "4 EVENTS". A total of 0 gives an empty text.
        hour->setText(1, Latin1(EventCountText(hourEvents[hour] += *entry.events)));
    }
}

void CVideoArchiveMenuDlg::Play() {
    // Only a recording names a whole time.
    const std::optional<std::time_t> start = ArchivePlayTime(SelectedPath());
    // With a year, a camera or nothing selected the menu simply stays open; it closes only once
    // playing has been asked for.
    if (!start) {
        return;
    }
    Context().window.PlayArchiveAt(*start);
    accept();
}

void CVideoArchiveMenuDlg::Delete() {
    // A viewer deletes nothing of the station's.
    if (Host() == MenuHost::Viewer) {
        return;
    }
    const std::vector<std::string> path = SelectedPath();
    if (!path.empty()) {
        const Deletion deletion = ArchiveDeletion(path);
        if (ShowMessageBox(Context(), Position(), deletion.lines)) {
            // The result lists the cameras whose recordings were left in place because they are
            // being written; a second box names them.
            const std::vector<int> kept = Context().data.DeleteRecordings(deletion.pattern);
            if (!kept.empty()) {
                ShowMessageBox(Context(), Position(), KeptRecordingsMessage(kept));
            }
        }
    }
    // Runs whatever the answer was, so the tree shows the listing as it now stands, with nothing
    // selected. Unlike the history, the tree stays filled during the question, as no timer adds to
    // it.
    Refresh();
}

}  // namespace vyra

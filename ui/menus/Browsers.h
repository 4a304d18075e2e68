#pragma once

#include <QTimer>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "ui/menus/MenuDialog.h"

namespace vyra {

// A menu with a tree of lines between two rows of buttons: EXIT and REFRESH above, two more
// below. The tree selects whole rows, follows the finger and keeps one branch open at a time.
class TreeBrowser : public MenuDialog {
    Q_OBJECT
public:
    QTreeWidget* Tree() const { return m_tree; }
    // The texts of the selected node and its ancestors, the top level first; empty without one.
    std::vector<std::string> SelectedPath() const;
    // Selects the node at the path of texts; false when there is none.
    bool Select(const std::vector<std::string>& path);

protected:
    TreeBrowser(MenuContext& context, QPoint position, bool stayOnTop, const QString& lower,
                const QString& lowerRight);
    // Walks down the levels, reusing a node of the same text under the same parent; the last
    // level is always added anew when alwaysAppendLast. Returns the last level's node.
    QTreeWidgetItem* AddPath(const std::vector<std::string>& levels, bool alwaysAppendLast);

    MenuButton* m_refresh = nullptr;
    MenuButton* m_lower = nullptr;
    MenuButton* m_lowerRight = nullptr;

private:
    QTreeWidget* m_tree = nullptr;
};

// The user history by year, month, day, user, area and entry (dialog 1470), read 64 lines at
// a time: on the station while the message loop is idle, in a viewer a page every 3 s from the
// station. A file that ends moves on to the next; one that cannot be read stops the reading.
// DETAILS explains a node, DELETE deletes its year, month or day after a question (neither does
// anything in a viewer). REFRESH reads the list of days again and starts over.
class CUserHistoryMenuDlg : public TreeBrowser {
    Q_OBJECT
public:
    static constexpr int kViewerPageIntervalMs = 3000;

    CUserHistoryMenuDlg(MenuContext& context, QPoint position);

    // One step of the reader, as its timer runs it.
    void LoadPage();
    bool Loading() const { return !m_files.empty(); }
    const QTimer& Loader() const { return m_loader; }
    int PageIntervalMs() const { return m_pageIntervalMs; }
    void Details();
    void Delete();
    void Refresh();

private:
    void StartReading();
    void TakePage(const std::string& file, int firstLine);

    std::vector<std::string> m_files;
    std::size_t m_file = 0;
    int m_line = 0;
    int m_pageIntervalMs = 0;
    QTimer m_loader;
};

// Who is connected (dialog 1450), by peer address and connection; ALLOW and BAN do nothing.
class CRemoteUsersMenuDlg : public TreeBrowser {
    Q_OBJECT
public:
    CRemoteUsersMenuDlg(MenuContext& context, QPoint position);
    // Asks for the list again (a viewer asks its station), then rebuilds the tree.
    void Refresh();

private:
    void Rebuild();
};

// The recordings (dialog 1476) by year, month, day, hour, camera and recording; PLAY asks the
// main window to play a selected recording, DELETE deletes the selected branch after a question
// (not in a viewer). REFRESH rebuilds the tree from the listing as the data holds it now.
// Beside each hour and recording stands how many events it holds, where the data knows.
class CVideoArchiveMenuDlg : public TreeBrowser {
    Q_OBJECT
public:
    CVideoArchiveMenuDlg(MenuContext& context, QPoint position);
    void Refresh();
    void Play();
    void Delete();
};

}  // namespace vyra

// The "Messages" page: the controller's message log, newest entry first, with
// an edit box and the buttons that add, insert, replace, remove and clear
// entries and write the log to the message log file.
//
// Two states, given by the list's selection alone: Following (no row
// selected: every update reloads the list) and Holding (a row selected: an
// update changes nothing, so the row stays where the operator put it). An
// update never touches the edit box, so a note being typed survives the
// cycle; only a selected row puts its text there.
//
// "Inset Before", "Update" and "Remove" act on the entry the selected row
// shows, found by its position in the log, not by its text: with several
// entries of one text the one the operator chose is the one that changes.
//
// Threads: everything here runs on the user-interface thread; the tab view
// turns the cycle's redraw requests into queued calls of OnUpdate. The log
// itself is also written by the cycle's worker thread, so every walk or edit
// of it happens under CTarvoDoc::m_messagesLock, and a log position is used
// only within the lock hold that found it.
#pragma once

#include "MessageLog.h"

#include <QScrollArea>
#include <QString>

#include <cstddef>
#include <string>

class CTarvoDoc;
class MessageListModel;
class MessageListView;
class QAbstractItemView;
class QLineEdit;
class QPushButton;

class View_2 : public QScrollArea {
    Q_OBJECT
public:
    // Control ids of the form, also the widgets' object names ("1078"...).
    enum ControlId {
        kEditId = 1078,
        kListId = 1079,
        kAddId = 1080,
        kInsetBeforeId = 1081,
        kUpdateId = 1082,
        kRemoveId = 1083,
        kRemoveAllId = 1084,
        kWriteToFileId = 1085,
    };

    explicit View_2(CTarvoDoc* doc, QWidget* parent = nullptr);
    ~View_2() override;

    CTarvoDoc* GetDocument() const { return m_doc; }

    // Update-all-views: repaint; in the Following state also reload the list.
    void OnUpdate();

    // The handlers of the six buttons and of the list's selection change.
    void OnBnClickedAdd();
    void OnBnClickedInsetBefore();
    void OnBnClickedUpdate();
    void OnBnClickedRemove();
    void OnBnClickedRemoveAll();
    void OnLbnSelchangeList();
    void OnBnClickedWriteToFile();

    // The selected row, or -1 (the list box's "current selection").
    int SelectedRow() const;
    const QString& EditValue() const { return m_edit; }

    // The widgets, for the tab view's tests and benchmark.
    QLineEdit* EditBox() const { return m_editBox; }
    QAbstractItemView* List() const;
    MessageListModel* ListModel() const { return m_model; }

private:
    using Log = tarvo::MessageLog;

    struct Selection {
        int row = -1;             // the selected row k
        std::ptrdiff_t pos = -1;  // p: the log position of the entry row k shows; -1 none
    };
    // False without a selected row. The caller holds m_messagesLock and
    // uses `pos` only while it still holds it.
    bool GetSelectedEntry(const Log& log, Selection& selected) const;

    void Reload();
    void TakeEditText();      // edit box -> m_edit
    void ShowEditText();      // m_edit -> edit box
    // "Update" and "Remove" end in the Following state: no row selected.
    void DropSelection();

    CTarvoDoc* m_doc;
    bool m_editingRows = false;        // the page itself changes the rows: no selection-change handling
    QString m_edit;                    // the text last taken from or put into the edit box
    QWidget* m_form = nullptr;         // the form inside the scroll area
    QLineEdit* m_editBox = nullptr;    // 1078
    MessageListView* m_list = nullptr; // 1079
    MessageListModel* m_model = nullptr;
};

// Zelvora2007 - fuzzing
// SPDX-License-Identifier: MIT
// Fuzzes the reading of an address-list page: the bytes are the reply body, which goes through the spool
// (GBK decoding and line normalisation) to the header and row parsing, onto a window kept in memory.
#include "FileSystem.h"
#include "HttpTransfer.h"
#include "IPListPage.h"
#include "IPListView.h"
#include "QueryClient.h"

#include <QHash>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace zelvora;

namespace {

// Printing then aborting makes the fuzzer record the input as a crash.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "page_reply_fuzzer: %s\n", what);
    std::abort();
}

// Whole files in memory; the spool writes, reads and deletes only its own file.
class MemoryFiles final : public FileSystem
{
public:
    bool exists(const QString& path) const override { return m_files.contains(path); }
    // A missing path has size -1.
    qint64 size(const QString& path) const override
    {
        const auto it = m_files.find(path);
        return it == m_files.end() ? -1 : it->size();
    }
    // Succeeds whether or not the path was there.
    bool remove(const QString& path) override
    {
        m_files.remove(path);
        return true;
    }
    bool write(const QString& path, const QByteArray& bytes) override
    {
        m_files.insert(path, bytes);
        return true;
    }
    std::optional<QByteArray> read(const QString& path) const override
    {
        const auto it = m_files.find(path);
        if (it == m_files.end())
            return std::nullopt;
        return *it;
    }
    FileOutcome deleteFile(const QString& path) override
    {
        m_files.remove(path);
        return {};
    }
    // Unlike write, which overwrites, an existing path is refused with FileProblem::Exists.
    FileOutcome createFile(const QString& path, const QByteArray& bytes) override
    {
        if (m_files.contains(path))
            return {FileProblem::Exists, {}};
        m_files.insert(path, bytes);
        return {};
    }
    FileOutcome checkReplaceable(const QString&) const override { return {}; }
    // Moves the bytes to the new path, overwriting any file there; a missing source gives
    // FileProblem::Other.
    FileOutcome replaceFile(const QString& from, const QString& to) override
    {
        const auto it = m_files.find(from);
        if (it == m_files.end())
            return {FileProblem::Other, {}};
        // Copied before the erase, because the iterator no longer points at the bytes afterwards.
        const QByteArray bytes = *it;
        m_files.erase(it);
        m_files.insert(to, bytes);
        return {};
    }
    QString programFolder() const override { return QStringLiteral("/spool"); }
    QString cacheFolder() const override { return QStringLiteral("/cache"); }
    bool isWritableFolder(const QString&) const override { return true; }
    bool makeFolder(const QString&) override { return true; }
    // Every lock is granted at once; the wait time is ignored.
    std::unique_ptr<FileLock> lock(const QString&, std::chrono::milliseconds) override
    {
        return std::make_unique<FileLock>();
    }

    // Read after the load to prove the spool removed the file it wrote.
    bool empty() const { return m_files.isEmpty(); }

private:
    QHash<QString, QByteArray> m_files;
};

class FixedReply final : public HttpTransfer
{
public:
    void setUp(const QString&) override { }
    // Every call returns the same body whatever setUp was given, so each transfer role sees this
    // input.
    std::optional<QByteArray> get() override { return body; }
    void cancel() override { }

    QByteArray body;
};

// The page controls as the window has them, checked as a combo box would not be: a selection out of range
// is a fault of the caller here.
class MemoryRows final : public RowsView
{
public:
    void clearRows() override { m_rows.clear(); }
    void addRow(const IPListRow& row) override { m_rows.push_back(row); }
    int rowCount() const override { return int(m_rows.size()); }
    // at throws on an index outside the rows, so a bad read surfaces instead of passing silently.
    IPListRow row(int index) const override { return m_rows.at(size_t(index)); }
    bool isSelected(int) const override { return false; }
    void selectAll() override { }

private:
    std::vector<IPListRow> m_rows;
};

class MemoryPanel final : public PanelView
{
public:
    // Eleven row counts with index 1 ("100") chosen, and nine pages with index 6 (page 7) chosen,
    // matching the state the test starts from.
    MemoryPanel()
    {
        for (const char* rows : {"50", "100", "200", "300", "400", "500", "600", "700", "800", "900", "1000"})
            m_combo2.append(QString::fromLatin1(rows));
        m_combo2Index = 1;
        m_pageCount = 9;
        m_combo3Index = 6;
    }

    void setCaption(Label label, const QString& text) override { m_captions[int(label)] = text; }
    QString caption(Label label) const override { return m_captions[int(label)]; }

    void clearItems(Combo combo) override
    {
        if (combo == Combo::Combo2) {
            m_combo2.clear();
            m_combo2Index = -1;
        } else {
            m_pageCount = 0;
            m_combo3Index = -1;
        }
    }
    void addItems(Combo combo, const QStringList& texts) override
    {
        if (combo != Combo::Combo2)
            fail("text items added to the page selector");
        m_combo2 += texts;
    }
    // Pages must extend the list without a gap: with 9 pages the next call must start at 10.
    void addPageNumbers(qint32 first, qint32 last) override
    {
        if (first != m_pageCount + 1 || last < first)
            fail("page numbers added out of sequence");
        m_pageCount = last;
    }
    // Page items are made on demand as "1" to the page count, so none are stored.
    QStringList items(Combo combo) const override
    {
        if (combo == Combo::Combo2)
            return m_combo2;
        QStringList pages;
        for (qint32 page = 1; page <= m_pageCount; ++page)
            pages.append(QString::number(page));
        return pages;
    }
    int count(Combo combo) const override
    {
        return combo == Combo::Combo2 ? int(m_combo2.size()) : m_pageCount;
    }
    void setCurrentIndex(Combo combo, int index) override
    {
        // Index -1 clears the selection; any other index must name an item.
        if (index < -1 || index >= count(combo))
            fail("selection out of range");
        (combo == Combo::Combo2 ? m_combo2Index : m_combo3Index) = index;
    }
    int currentIndex(Combo combo) const override
    {
        return combo == Combo::Combo2 ? m_combo2Index : m_combo3Index;
    }
    QString currentText(Combo combo) const override
    {
        const int index = currentIndex(combo);
        // With nothing selected the text is empty.
        return index < 0 ? QString() : items(combo).at(index);
    }

    void setButtonEnabled(Button button, bool enabled) override { m_enabled[int(button)] = enabled; }
    bool isButtonEnabled(Button button) const override { return m_enabled[int(button)]; }
    QString buttonCaption(Button) const override { return {}; }

private:
    QString m_captions[2];
    QStringList m_combo2;
    int m_combo2Index = -1;
    qint32 m_pageCount = 0;
    int m_combo3Index = -1;
    bool m_enabled[9] = {};
};

class MemoryStatus final : public StatusView
{
public:
    void showStatus(const QString& text, int icon) override
    {
        // Icons 0 to 5 are accepted; setStatusIcon below does no such check.
        if (icon < 0 || icon > 5)
            fail("status icon out of range");
        m_status = text;
        m_icon = icon;
    }
    QString statusText() const override { return m_status; }
    void setStatusIcon(int icon) override { m_icon = icon; }
    int statusIcon() const override { return m_icon; }
    StatusPointer statusPointer() const override { return StatusPointer::Default; }
    void setStatusPointer(StatusPointer) override { }

private:
    QString m_status;
    int m_icon = -1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryFiles files;
    FixedReply transfer;
    transfer.body = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    // One reply object stands for all three transfers, and the spool keeps its file in memory.
    QueryClient client {Endpoints(QStringLiteral("http://127.0.0.1:8480")), transfer, transfer, transfer,
                        ReplySpool(files, chooseSpoolFolder(files))};
    // As an earlier load of page 7 of 9 at 100 rows left them.
    QueryState state;
    state.nPageNum = 7;
    state.nPageCount = 9;
    state.nPageLine = 100;
    MemoryRows rows;
    MemoryPanel panel;
    MemoryStatus status;
    const IPListView view {rows, panel, status};

    // Loads the page the state already names, at its row count.
    const bool loaded = LoadIPListPage(client, state, view, state.nPageNum, state.nPageLine);

    if (!files.empty())
        fail("the spool file was left behind");
    if (panel.count(Combo::Combo3) > kPageSelectorItems)
        fail("more pages offered than the selector can hold");
    // A load that succeeds on an empty body, or yields more than one row per four body bytes,
    // fails; a 40-byte body allows at most 10 rows.
    if (loaded && (size == 0 || rows.rowCount() > int(size) / 4))
        fail("more rows than the reply can hold");
    return 0;
}

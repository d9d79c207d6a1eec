#pragma once

#include "core/vault/data_key.h"

#include <QString>

#include <memory>
#include <optional>

namespace velloria {

// The unsaved text of one entry page.
struct Draft {
    QString entryId;
    QString entryDate;
    QString createdAt;
    // The entry has never been saved: "写一篇" brings this draft back. An account has at most one
    // a day (a day missed and written later has its own beside today's).
    bool isNew = false;
    QString text;

    bool operator==(const Draft&) const = default;
};

// The page that was open when the app last ran (or when the account was signed out), reopened
// when the same account's diary is shown again.
struct OpenPage {
    enum class Kind { Entry, Summary, Settings, Calendar, WritingRecord };
    Kind kind = Kind::Entry;
    // An entry page: the entry, whether the page was opened as a new entry (`isNew`), and whether
    // the entry had never been saved (then `entryDate` and `createdAt` make it again).
    QString entryId;
    QString entryDate;
    QString createdAt;
    bool isNew = false;
    bool unsaved = false;
    // A summary page.
    QString periodType;
    QString periodKey;
    // The calendar: the day it was on.
    QString day;

    bool operator==(const OpenPage&) const = default;
};

// Drafts and the open page, per account, in a small SQLite file of their own beside the diary
// (readable by the user alone). The diary's file never holds unsaved text.
//
// Reads are served from memory. Writes change memory at once and reach the disk on a worker
// thread, each batch one durable transaction, so typing never waits for the disk. A file that
// cannot be used (damaged, not a database, written by a newer version) is set aside under
// another name, kept, and a new one is begun.
class DraftStore {
public:
    // Drafts kept in memory only.
    DraftStore();
    // Drafts kept in the file at `path`, encrypted with `key` when one is given. Never throws:
    // when no file can be written at all, or the key does not open it (then it is left as it
    // is), the drafts live in memory and `path()` is empty.
    static std::unique_ptr<DraftStore> open(const QString& path, DataKeyPtr key = {});
    // Where the drafts of the diary at `diaryPath` are kept: "drafts.db" beside it.
    static QString pathBeside(const QString& diaryPath);
    // Writes what is still queued.
    ~DraftStore();
    DraftStore(const DraftStore&) = delete;
    DraftStore& operator=(const DraftStore&) = delete;

    std::optional<Draft> draft(const QString& account, const QString& entryId) const;
    // The draft of the account's entry of `entryDate` (yyyy-MM-dd) that was begun and never
    // saved; without a date, that of the latest day.
    std::optional<Draft> newEntryDraft(const QString& account, const QString& entryDate = {}) const;
    // Keeps `draft` in place of the entry's earlier one; a draft of a new entry also replaces
    // the account's other new-entry draft of the same day.
    void keep(const QString& account, const Draft& draft);
    void remove(const QString& account, const QString& entryId);

    std::optional<OpenPage> openPage(const QString& account) const;
    void setOpenPage(const QString& account, const std::optional<OpenPage>& page);

    // Returns once every change made so far is on disk (or has failed to get there).
    void flush();
    // The file, or empty text when drafts live in memory.
    QString path() const;
    // Where an unusable file was set aside when this one was opened; empty when none was.
    QString setAside() const;
    // The last failure to write the file, or why no file could be used (then drafts live in
    // memory only); empty while every write has reached it.
    QString lastError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace velloria

#pragma once

// A list model of records applied by key. Each new snapshot makes the rows equal to it, in its order: rows
// whose key stays keep their place and report dataChanged only when their record differs (in runs of
// neighbours), gone rows leave in contiguous removal runs and new rows arrive in contiguous insertion runs;
// a change of the kept rows' order is one layout change that carries the persistent indexes along. The
// model is never reset for a snapshot, so views keep their scroll position and repaint only what changed.
// Repeated keys are told apart by their occurrence. The rows answer RecordRole and KeyRole
// (widgets/record_role.h); a subclass adds its own roles in recordData.
//
// KeyedListBase holds the rows and the diff; KeyedListModel<T> only says how a record is copied and
// compared.

#include "widgets/record_role.h"

#include <QAbstractListModel>
#include <QList>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace qv {

class KeyedListBase : public QAbstractListModel {
    Q_OBJECT
public:
    ~KeyedListBase() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    // Qt's names plus "record" and "key".
    QHash<int, QByteArray> roleNames() const override;
    // The key of a row: the one it was given, or, for a repeat, that key with its occurrence.
    const QString& keyAt(int row) const { return rows_[size_t(row)]->key; }

protected:
    explicit KeyedListBase(QObject* parent = nullptr);

    struct Row {
        virtual ~Row() = default;
        QString key;
    };
    // The entries of one snapshot, as the diff reaches them.
    class Snapshot {
    public:
        // A new row holding entry i.
        virtual std::unique_ptr<Row> make(int i, QString key) const = 0;
        // Brings row up to entry i; true when it differed.
        virtual bool update(Row& row, int i) const = 0;

    protected:
        ~Snapshot() = default;
    };
    // Makes the rows those of next, in its order; keys[i] is the key of its entry i.
    void applySnapshot(std::vector<QString> keys, const Snapshot& next);
    // The same for a snapshot that the caller knows to be the first kept rows, unchanged, after
    // newKeys.size() new entries: the rows from kept on leave as one run and the new ones arrive as one run
    // at the top, with neither a look-up of keys nor a comparison of records.
    void applyShift(int kept, std::vector<QString> newKeys, const Snapshot& next);
    // Whether index is a row of this model.
    bool isRow(const QModelIndex& index) const;
    const Row& rowAt(int row) const { return *rows_[size_t(row)]; }

private:
    // Puts the kept rows into the order of their places in the snapshot (target, by row), and sorts target.
    void reorder(std::vector<int>& target);

    std::vector<std::unique_ptr<Row>> rows_;
};

template <typename T> class KeyedListModel : public KeyedListBase {
public:
    explicit KeyedListModel(QObject* parent = nullptr) : KeyedListBase(parent) {}

    const T& at(int row) const { return static_cast<const Entry&>(rowAt(row)).record; }
    QList<T> records() const {
        QList<T> out;
        out.reserve(rowCount());
        for (int r = 0; r < rowCount(); ++r)
            out.append(at(r));
        return out;
    }

    // Makes the rows equal to next; keys[i] is the key of next[i].
    void setRecords(const QList<T>& next, std::vector<QString> keys) {
        applySnapshot(std::move(keys), From(next));
    }
    // Makes the rows next, which holds newKeys.size() new records and then the first rows of the model as
    // they are (see applyShift).
    void shiftRecords(const QList<T>& next, std::vector<QString> newKeys) {
        const int kept = int(next.size() - qsizetype(newKeys.size()));
        applyShift(kept, std::move(newKeys), From(next));
    }
    // The same with each record's key taken by keyOf (a member pointer or a function of the record).
    template <typename KeyOf>
    requires std::is_invocable_v<KeyOf&, const T&>
    void setRecords(const QList<T>& next, KeyOf&& keyOf) {
        std::vector<QString> keys;
        keys.reserve(size_t(next.size()));
        for (const T& record : next)
            keys.push_back(std::invoke(keyOf, record));
        setRecords(next, std::move(keys));
    }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
        if (!isRow(index)) return {};
        const T& record = at(index.row());
        if (role == RecordRole) return QVariant::fromValue(&record);
        if (role == KeyRole) return keyAt(index.row());
        return recordData(record, role);
    }

protected:
    // The record's other roles (DisplayRole, ...); none here.
    virtual QVariant recordData(const T& record, int role) const {
        Q_UNUSED(record);
        Q_UNUSED(role);
        return {};
    }

private:
    struct Entry final : Row {
        T record;
    };
    class From final : public Snapshot {
    public:
        explicit From(const QList<T>& list) : list_(list) {}
        std::unique_ptr<Row> make(int i, QString key) const override {
            auto row = std::make_unique<Entry>();
            row->key = std::move(key);
            row->record = list_[i];
            return row;
        }
        bool update(Row& row, int i) const override {
            T& record = static_cast<Entry&>(row).record;
            if (record == list_[i]) return false;
            record = list_[i];
            return true;
        }

    private:
        const QList<T>& list_;
    };
};

} // namespace qv

#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <QVariantList>

namespace velloria::bench {

// Inserts one record's row through a prepared INSERT (setup of a seeded diary, not measured).
inline void insertRow(SQLite::Statement& st, const QVariantList& values)
{
    for (int c = 0; c < int(values.size()); ++c) {
        if (values[c].typeId() == QMetaType::QString)
            st.bind(c + 1, values[c].toString().toStdString());
        else
            st.bind(c + 1, static_cast<int64_t>(values[c].toLongLong()));
    }
    st.exec();
    st.reset();
}

} // namespace velloria::bench

#pragma once

#include "photoapp/Scripting.h"

#include <cstdint>

namespace photoapp {

// A keyword as a list evaluation found it; its name comes with it.
class ScriptingKeyword : public Keyword {
public:
    ScriptingKeyword(std::int64_t id, const QString& name) : m_id(id), m_name(name) {}
    QString name() const override { return m_name; }
    std::int64_t keywordId() const { return m_id; }

private:
    std::int64_t m_id;
    QString m_name;
};

}  // namespace photoapp

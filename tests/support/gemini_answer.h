#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <string>

namespace ostrel::test {

// The body of a Gemini answer that holds `text` alone.
inline QByteArray gemini_answer_body(const std::string& text)
{
    using json = nlohmann::json;
    return QByteArray::fromStdString(
        json{{"candidates", json::array({{{"content", {{"parts", json::array({{{"text", text}}})}}}}})}}
            .dump());
}

} // namespace ostrel::test

#pragma once
// What goes wrong reading a scene or template file. what() is one line:
// "FILE:LINE:COLUMN: message" when the position is known, else "FILE: message".
#include <stdexcept>
#include <string>

namespace mv {

class SceneLoadError : public std::runtime_error {
public:
    SceneLoadError(std::string file, std::string message, int line = 0, int column = 0);

    const std::string& file() const { return file_; }
    const std::string& message() const { return message_; }
    int line() const { return line_; }      // 0 when not known
    int column() const { return column_; }  // 0 when not known

private:
    std::string file_;
    std::string message_;
    int line_;
    int column_;
};

}  // namespace mv

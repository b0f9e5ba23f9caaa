#pragma once

#include <QLineEdit>

#include <cstdint>

namespace kb {

// The manual bit rate in kbit/s: 110 pixels wide, digits to the right. What is typed is
// taken on Return or when the field loses the focus: a whole number is held within the
// recording's range and announced with committed(), anything else reverts; either way
// the field then shows the value it stands for. While it has the focus the model's
// changes do not rewrite it.
//
// Main thread only.
class BitrateField final : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kWidth = 110;

    explicit BitrateField(QWidget* parent = nullptr);

    std::int64_t value() const { return value_; }
    // The model's value; shown unless the field is being typed in.
    void setValue(std::int64_t kbitPerSecond);

signals:
    void committed(std::int64_t kbitPerSecond);

private:
    void commit();

    std::int64_t value_ = 0;
};

} // namespace kb

#pragma once

#include <QObject>

namespace zul {

// The run's progress bar as the window shows it: range, value, determinate
// or not, animating or not. Lives on the main thread and is changed only
// there; the window follows `changed`.
class ProgressBarModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue NOTIFY changed)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue NOTIFY changed)
    Q_PROPERTY(double doubleValue READ doubleValue WRITE setDoubleValue NOTIFY changed)
    Q_PROPERTY(bool indeterminate READ isIndeterminate WRITE setIndeterminate NOTIFY changed)
    Q_PROPERTY(bool animating READ isAnimating NOTIFY changed)
    Q_PROPERTY(bool usesThreadedAnimation READ usesThreadedAnimation WRITE setUsesThreadedAnimation
                   NOTIFY changed)

public:
    explicit ProgressBarModel(QObject* parent = nullptr) : QObject(parent) {}

    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    double doubleValue() const { return m_doubleValue; }
    bool isIndeterminate() const { return m_indeterminate; }
    bool isAnimating() const { return m_animating; }
    bool usesThreadedAnimation() const { return m_usesThreadedAnimation; }

    void setMinValue(double value);
    void setMaxValue(double value);
    void setDoubleValue(double value);
    void setIndeterminate(bool indeterminate);
    void setUsesThreadedAnimation(bool threaded);
    void startAnimation();
    void stopAnimation();

Q_SIGNALS:
    void changed();

private:
    template <typename T>
    void update(T& field, T value);

    double m_minValue = 0.0;
    double m_maxValue = 100.0;
    double m_doubleValue = 0.0;
    bool m_indeterminate = false;
    bool m_animating = false;
    bool m_usesThreadedAnimation = false;
};

}  // namespace zul

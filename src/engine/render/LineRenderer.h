#pragma once
// Lines and trails: a strip through points, `width` wide across the view (the
// x-y plane), coloured along its length by a gradient (start and end colours
// unless a gradient is set). A trail's points are where its object has been in
// the last `time` seconds. Main thread only.
#include <memory>
#include <vector>

#include "engine/render/Renderer.h"

namespace mv {

// Colour over 0..1 from keys (time, colour), linear between them.
class Gradient {
public:
    MV_CLASS(Gradient, void)
    void AddKey(Color c, float time);
    void SetKeys(const std::vector<Color>& colors, const std::vector<float>& times);
    void Clear() { keys_.clear(); }
    Color Evaluate(float t) const;
    int keyCount() const { return static_cast<int>(keys_.size()); }

private:
    std::vector<std::pair<float, Color>> keys_;
};

class LineRenderer : public Renderer {
public:
    MV_CLASS(LineRenderer, Renderer)

    std::vector<Vector3> positions;
    bool useWorldSpace = true;
    bool loop = false;
    float startWidth = 0.1f;
    float endWidth = 0.1f;
    float widthMultiplier = 1;
    Color startColor = Color::White();
    Color endColor = Color::White();

    int positionCount() const { return static_cast<int>(positions.size()); }
    void set_positionCount(int n);
    void SetPosition(int index, Vector3 p);
    Vector3 GetPosition(int index) const;
    std::shared_ptr<Gradient> colorGradient;

    Bounds bounds() const override;
    void CollectDraws(DrawCollector& out) override;
    void FillGeometry(const DrawItem& item, GeometryBuffer& out) const override;
    Material* DefaultMaterial() const override;

protected:
    std::vector<Vector3> WorldPoints() const;
};

class TrailRenderer : public Renderer {
public:
    MV_CLASS(TrailRenderer, Renderer)

    float time = 5;
    float minVertexDistance = 0.1f;
    bool emitting = true;
    float startWidth = 0.1f;
    float endWidth = 0.1f;
    float widthMultiplier = 1;
    Color startColor = Color::White();
    Color endColor = Color{1, 1, 1, 0};
    std::shared_ptr<Gradient> colorGradient;

    int positionCount() const { return static_cast<int>(points_.size()); }
    Vector3 GetPosition(int index) const;
    void Clear() { points_.clear(); }

    Bounds bounds() const override;
    void CollectDraws(DrawCollector& out) override;
    void FillGeometry(const DrawItem& item, GeometryBuffer& out) const override;
    Material* DefaultMaterial() const override;

protected:
    void LateUpdate() override;

private:
    struct Point {
        Vector3 position;
        double time;
    };
    std::vector<Point> points_;  // oldest first
};

// A strip through world points with widths and colours along it.
void BuildLineStrip(const std::vector<Vector3>& points, bool loop, float startWidth, float endWidth,
                    const Gradient* gradient, Color startColor, Color endColor, GeometryBuffer& out);

}  // namespace mv

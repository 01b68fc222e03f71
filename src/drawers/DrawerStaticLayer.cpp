#include "drawers/DrawerStaticLayer.h"

#include "ui/ImageCopy.h"

#include <cmath>

namespace
{
const juce::Identifier kPropertyName{"drawerStaticLayer"};

// A larger layer than this is not kept: the drawer paints directly.
constexpr int kMaxLayerSide = 8192;

// The layer is drawn through the inverse of the window pixel scale, so that its pixels land one to one on the
// window's. JUCE copies an image pixel for pixel when its placement is a translation by a whole pixel plus less
// than an eighth; this push keeps the rounding of the inverse scale on that side of the whole pixel.
constexpr float kPlacementPush = 1.0f / 64.0f;

// Holds the layer in the drawer's properties and lets it go when the drawer is hidden.
class Holder : public juce::ReferenceCountedObject, private juce::ComponentListener
{
public:
    explicit Holder(juce::Component& component) : drawer(&component) { drawer->addComponentListener(this); }

    ~Holder() override
    {
        if (drawer != nullptr)
            drawer->removeComponentListener(this);
    }

    DrawerStaticLayer layer;

private:
    void componentVisibilityChanged(juce::Component& component) override
    {
        if (!component.isVisible())
            layer.release();
    }

    void componentBeingDeleted(juce::Component& component) override
    {
        component.removeComponentListener(this);
        drawer = nullptr;
    }

    juce::Component* drawer;

    JUCE_DECLARE_NON_COPYABLE(Holder)
};
} // namespace

DrawerStaticLayer& DrawerStaticLayer::of(juce::Component& drawer)
{
    auto& properties = drawer.getProperties();
    if (auto* holder = dynamic_cast<Holder*>(properties[kPropertyName].getObject()))
        return holder->layer;
    auto* holder = new Holder(drawer);
    properties.set(kPropertyName, juce::var(holder));
    return holder->layer;
}

void DrawerStaticLayer::paint(juce::Graphics& g, juce::Component& drawer, const Content& content,
                              const std::function<void(juce::Graphics&)>& paintStatic, juce::Point<int> placement)
{
    auto& self = of(drawer);
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const Key key{drawer.getWidth(), drawer.getHeight(), scale, content, placement};
    if (self.enabled && std::isfinite(scale) && scale > 0.0f && self.update(key, paintStatic))
        self.drawInto(g);
    else
        paintStatic(g);
}

bool DrawerStaticLayer::update(const Key& key, const std::function<void(juce::Graphics&)>& paintStatic)
{
    if (layer.isValid() && key == kept)
        return true;
    layer = {};
    const int w = juce::roundToInt(static_cast<float>(key.width) * key.scale);
    const int h = juce::roundToInt(static_cast<float>(key.height) * key.scale);
    if (w <= 0 || h <= 0 || w > kMaxLayerSide || h > kMaxLayerSide || key.placement.x < 0 || key.placement.y < 0)
        return false;
    // The drawer's corner in window pixels: the layer is copied pixel for pixel there, so it must be a whole pixel.
    const auto corner = key.placement.toFloat() * key.scale;
    const int left = juce::roundToInt(corner.x), top = juce::roundToInt(corner.y);
    if (static_cast<float>(left) != corner.x || static_cast<float>(top) != corner.y || left + w > kMaxLayerSide ||
        top + h > kMaxLayerSide)
        return false;

    // The transform a paint of the drawer has in the window (its parent's scale after its placement, composed as
    // the parent's paint composes them), painted into the window pixels from the corner down to the drawer's
    // bottom right; the drawer's own pixels are kept.
    // Opaque pixels: the static painting covers the drawer wholly, and an opaque image is drawn into the window as a
    // plain copy where a transparent one would be blended pixel by pixel (to the same pixels).
    juce::Image image(juce::Image::RGB, left + w, top + h, true);
    {
        juce::Graphics lg(image);
        lg.addTransform(juce::AffineTransform::scale(key.scale));
        if (!key.placement.isOrigin())
            lg.setOrigin(key.placement);
        paintStatic(lg);
    }
    layer = (left == 0 && top == 0) ? image : image.getClippedImage({left, top, w, h}).createCopy();
    kept = key;
    ++builds;
    return true;
}

void DrawerStaticLayer::drawInto(juce::Graphics& g) const
{
    const juce::Graphics::ScopedSaveState saved(g);
    // Images take the opacity of the current colour.
    g.setOpacity(1.0f);
    // In the layer's pixels, pushed a little so that the copy is pixel for pixel.
    g.addTransform(juce::AffineTransform::translation(kPlacementPush, kPlacementPush).scaled(1.0f / kept.scale));
    drawVisiblePart(g, layer, 0, 0);
}

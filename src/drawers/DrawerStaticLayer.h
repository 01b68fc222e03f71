#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What an effect drawer paints that stays the same from one frame to the next (its backdrop, its panel picture
// stretched to the window's scale, fixed washes and labels), kept in an image of the window pixels the drawer
// covers. Stretching a picture to a scale other than 1 resamples every pixel it covers on every paint; the kept
// image is copied pixel for pixel instead.
//
// The layer is made on the first paint that needs it, in the same pass and with the same transform a paint of
// the drawer itself has, so it holds the same pixels; it is made anew when the drawer's size, the scale of the
// window pixels or what the drawer says the picture shows changes, and let go when the drawer is hidden (one open
// drawer at a time keeps one). It lives in the drawer's properties and goes with the drawer.
class DrawerStaticLayer
{
public:
    // What the drawer's static painting shows besides its size and scale: the pictures it draws and one state of
    // its own that changes the picture (0 when none does).
    struct Content
    {
        const juce::ImagePixelData* picture = nullptr;
        const juce::ImagePixelData* secondPicture = nullptr;
        int state = 0;

        bool operator==(const Content& o) const
        {
            return picture == o.picture && secondPicture == o.secondPicture && state == o.state;
        }
    };

    // The drawer's layer, attached to the drawer on first use.
    static DrawerStaticLayer& of(juce::Component& drawer);

    // Paints `paintStatic` (in the drawer's coordinates; it must cover the whole drawer opaquely) into g: from the
    // layer, made first when it is missing or out of date, or directly where the layer cannot stand for it (turned
    // off, an empty drawer, a window pixel scale the layer cannot be made at).
    //
    // `placement` is where the drawer sits in a parent that is painted scaled from the window's corner (the
    // editor's canvas). The layer is painted with the very transform the drawer has in the window, placement
    // included: the same transform rounds edges and glyphs to the same pixels, where a layer painted from its own
    // corner would round a few of them differently at a scale other than 1.
    static void paint(juce::Graphics& g, juce::Component& drawer, const Content& content,
                      const std::function<void(juce::Graphics&)>& paintStatic, juce::Point<int> placement = {});

    // Off: every paint paints the static parts afresh (to compare the two).
    bool enabled = true;
    // How many times the layer has been made.
    int builds = 0;
    // The layer's pixels (invalid when none is kept).
    const juce::Image& image() const { return layer; }
    void release() { layer = {}; }

private:
    struct Key
    {
        int width = 0, height = 0;
        float scale = 0.0f;
        Content content;
        juce::Point<int> placement;

        bool operator==(const Key& o) const
        {
            return width == o.width && height == o.height && scale == o.scale && content == o.content &&
                   placement == o.placement;
        }
    };

    bool update(const Key& key, const std::function<void(juce::Graphics&)>& paintStatic);
    void drawInto(juce::Graphics& g) const;

    Key kept;
    juce::Image layer;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Stands in for a window's image cache on a top-level component (which owns
// it): every area of the window that asks to be painted again reaches it, in
// the component's own coordinates, as it would reach the window's peer. The
// component must be visible. paintRequested paints those areas as a peer
// would and forgets them.
struct RepaintRecorder : juce::CachedComponentImage
{
    static RepaintRecorder& install (juce::Component& component)
    {
        auto* recorder = new RepaintRecorder (component);
        component.setCachedComponentImage (recorder);
        recorder->areas.clear();
        return *recorder;
    }

    // Only a parent's painting goes through here; the component is painted
    // on its own (paintEntireComponent) by paintRequested.
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.add (component.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    void paintRequested (juce::Image& image)
    {
        if (areas.isEmpty())
            return;
        juce::Graphics g (image);
        g.reduceClipRegion (areas);
        component.paintEntireComponent (g, true);
        areas.clear();
    }

    juce::String describe() const
    {
        juce::StringArray texts;
        for (const auto& area : areas)
            texts.add (area.toString());
        return texts.joinIntoString ("; ");
    }

    juce::Component& component;
    juce::RectangleList<int> areas;

private:
    explicit RepaintRecorder (juce::Component& c)
        : component (c)
    {
    }
};

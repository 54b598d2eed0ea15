/*
 * Turns the calls of a juce::Graphics into a list of plain records that a test can inspect. The
 * fill and font setters change the current state, and each recorded call goes through add(), which
 * appends an entry with a copy of that state. Text takes two steps: the visibility query stores
 * the area, then the glyph call uses it. Clip, transform, transparency and image calls add no
 * entry. Entries stay in call order.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** A graphics context that draws nothing and remembers what it was asked to draw, so that
    tests can check drawing geometry without reading pixels. Only untransformed drawing is
    recorded faithfully, which is what paint() and the look-and-feel calls do when a test
    calls them directly.
*/
class RecordingContext final : public juce::LowLevelGraphicsContext
{
public:
    enum class Kind { fillRect, fillPath, fillRoundedRect, drawRoundedRect, fillEllipse, drawEllipse, line, text };

    // Fill and font are copies taken at the time of the call, so a later setFill or setFont leaves
    // earlier entries alone. Fields that a kind has no use for keep their defaults: a line has an
    // empty area, and a plain rectangle has corner and thickness 0.
    struct Op
    {
        Kind kind;
        juce::Rectangle<float> area;      // shape bounds; for text the area passed to drawText
        float corner = 0.0f, thickness = 0.0f;
        juce::Line<float> line;
        juce::FillType fill;
        juce::Font font { juce::FontOptions{} };
        std::vector<uint16_t> glyphs;
    };

    std::vector<Op> ops;

    /** The glyph numbers a font uses for a text (the run in that font), to compare with
        what was drawn.
    */
    static std::vector<uint16_t> glyphsFor (const juce::Font& font, const juce::String& text)
    {
        RecordingContext reference;
        juce::Graphics g (reference);
        g.setFont (font);
        // The very wide area, with ellipses off, keeps ordinary text from being shortened.
        g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, 100000.0f, 1000.0f), juce::Justification::left, false);

        // Fallback fonts can split a text into several runs, and only the first run's numbers are
        // returned. Text that draws nothing gives an empty vector.
        const auto runs = reference.opsOfKind (Kind::text);
        return runs.empty() ? std::vector<uint16_t>() : runs.front().glyphs;
    }

    std::vector<Op> opsOfKind (Kind kind) const
    {
        std::vector<Op> result;
        for (const auto& op : ops)
            if (op.kind == kind)
                result.push_back (op);
        return result;
    }

    //==============================================================================
    bool isVectorDevice() const override                                  { return false; }
    void setOrigin (juce::Point<int>) override                            {}
    void addTransform (const juce::AffineTransform&) override             {}
    float getPhysicalPixelScaleFactor() const override                    { return 1.0f; }
    bool clipToRectangle (const juce::Rectangle<int>&) override           { return true; }
    bool clipToRectangleList (const juce::RectangleList<int>&) override   { return true; }
    void excludeClipRectangle (const juce::Rectangle<int>&) override      {}
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override {}
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
    // Reaches from -100000 to 100000 on both axes, so paint code that skips what lies outside the
    // clip still draws.
    juce::Rectangle<int> getClipBounds() const override                   { return { -100000, -100000, 200000, 200000 }; }
    bool isClipEmpty() const override                                     { return false; }
    void saveState() override                                             { stack.push_back (current); }
    // Brings back fill and font only; ops and lastTextArea keep what happened since the save.
    // Without a matching save the current state stays as it is.
    void restoreState() override                                          { if (! stack.empty()) { current = stack.back(); stack.pop_back(); } }
    void beginTransparencyLayer (float) override                          {}
    void endTransparencyLayer() override                                  {}
    void setFill (const juce::FillType& f) override                       { current.fill = f; }
    void setOpacity (float) override                                      {}
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
    void setFont (const juce::Font& f) override                           { current.font = f; }
    const juce::Font& getFont() override                                  { return current.font; }
    uint64_t getFrameId() const override                                  { return 0; }

    // Graphics::drawText asks whether its area is visible just before it lays out glyphs:
    // that is where the text's area can be seen.
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override
    {
        // The query carries whole pixels, so a fractional text area is recorded as integers.
        // Answering true lets the layout go ahead wherever the text lies.
        lastTextArea = r.toFloat();
        return true;
    }

    void fillRect (const juce::Rectangle<int>& r, bool) override          { add (Kind::fillRect, r.toFloat()); }
    void fillRect (const juce::Rectangle<float>& r) override              { add (Kind::fillRect, r); }
    void fillRectList (const juce::RectangleList<float>& list) override   { for (auto& r : list) add (Kind::fillRect, r); }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override { add (Kind::fillPath, p.getBoundsTransformed (t)); }

    void fillRoundedRectangle (const juce::Rectangle<float>& r, float corner) override
    {
        add (Kind::fillRoundedRect, r).corner = corner;
    }

    void drawRoundedRectangle (const juce::Rectangle<float>& r, float corner, float thickness) override
    {
        auto& op = add (Kind::drawRoundedRect, r);
        op.corner = corner;
        op.thickness = thickness;
    }

    void fillEllipse (const juce::Rectangle<float>& r) override           { add (Kind::fillEllipse, r); }
    void drawEllipse (const juce::Rectangle<float>& r, float thickness) override { add (Kind::drawEllipse, r).thickness = thickness; }
    void drawLine (const juce::Line<float>& l) override                   { add (Kind::line, {}).line = l; }

    void drawLineWithThickness (const juce::Line<float>& l, float thickness) override
    {
        auto& op = add (Kind::line, {});
        op.line = l;
        op.thickness = thickness;
    }

    void drawGlyphs (juce::Span<const uint16_t> glyphs, juce::Span<const juce::Point<float>>, const juce::AffineTransform&) override
    {
        // Each run of a text becomes its own entry, with the same area. The span is only a view,
        // so the glyph numbers are copied; positions and the transform are dropped.
        auto& op = add (Kind::text, lastTextArea);
        op.glyphs.assign (glyphs.begin(), glyphs.end());
    }

private:
    struct State
    {
        juce::FillType fill;
        juce::Font font { juce::FontOptions{} };
    };

    // The reference points into ops, so callers must finish the entry before the next add(), which
    // may move the vector's storage.
    Op& add (Kind kind, juce::Rectangle<float> area)
    {
        // The values follow the order of Op's fields, so a change there must be matched here.
        ops.push_back ({ kind, area, 0.0f, 0.0f, {}, current.fill, current.font, {} });
        return ops.back();
    }

    State current;
    std::vector<State> stack;
    juce::Rectangle<float> lastTextArea;
};

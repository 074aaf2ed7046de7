/*
 * Turns the blocks of one help topic into Dear ImGui calls and its pictures into textures.
 * RenderTopic walks the blocks with a BlockReader, decodes the runs of each text block and hands
 * them to a RunsDrawer, which wraps them word by word and draws clickable words through
 * HelpLinkText. Results go back through the RenderContext, and the caller acts on them after
 * drawing. Two kinds of state outlive a frame: the note heights, passed from EndNote to the next
 * frame's BeginNote, and the picture cache, filled by GetImageTexture and emptied by
 * ReleaseAllImageTextures.
 */
#include <frontend/ui/help/helprender.h>

#include <frontend/display/displaybackend.h>
#include <frontend/display/glutil.h>
#include <frontend/ui/help/helpblocks.h>
#include <frontend/ui/help/helpdata.h>
#include <frontend/ui/uifonts.h>
#include <frontend/ui/uimain.h>

#include <SDL.h>
#include <SDL_image.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QVHelp {

namespace {

// At most one of mGLTexture and mpSDLTexture is set, and it decides which call deletes the
// texture. mTextureId repeats that handle as the number given to ImGui. An entry left at its
// defaults stands for a picture that could not be decoded or uploaded.
struct CachedTexture {
    uint64 mTextureId = 0;
    sint32 mWidth = 0;
    sint32 mHeight = 0;
    uint32 mGLTexture = 0;
    SDL_Texture* mpSDLTexture = nullptr;
};

// Parallel arrays: s_imgKeys[i] is the image number of s_imgCache[i]. They must grow and be
// cleared together, or lookups would return the wrong picture.
std::vector<CachedTexture> s_imgCache;
std::vector<uint32> s_imgKeys;

// Sizes the per-level numbering arrays in RenderTopic, so listDepth must not exceed it.
constexpr int kMaxListDepth = 8;
constexpr float kSectionIndent = 20.0f;
constexpr float kTocLevelIndent = 16.0f;

// Adds the same amount to red, green and blue, stops at 1 and leaves alpha alone: with 0.1, a
// channel of 0.5 becomes 0.6 and one of 0.95 becomes 1.0.
ImVec4 HelpBrighten(const ImVec4& c, float amount) {
    return ImVec4(std::min(c.x + amount, 1.0f), std::min(c.y + amount, 1.0f), std::min(c.z + amount, 1.0f), c.w);
}

// Changes the bytes A to Z alone, so the bytes of multi-byte UTF-8 characters pass through intact.
// The text must not be null.
std::string HelpLowerCopy(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return s;
}

// A clickable word in ImGui 1.86, which has no text links: the text drawn over an invisible
// button of its size, underlined with a hand cursor while hovered. The test mode sees the
// button under the word's text.
bool HelpLinkText(const char* text, const char* textEnd, ImU32 colour, ImGuiID id) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Taken before the button is submitted, because the button moves the cursor on and the text
    // has to land on the button's own corner.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImVec2 size = ImGui::CalcTextSize(text, textEnd);
    // InvisibleButton asserts on a zero size, and empty text has no width.
    size.x = std::max(size.x, 1.0f);
    size.y = std::max(size.y, 1.0f);
    // The label ##link is the same for each link, so the pushed id is what tells two links in a
    // window apart.
    ImGui::PushID((int)id);
    const bool clicked = ImGui::InvisibleButton("##link", size);
    ImGui::PopID();
    {
        // The macro expands to code that names the context g, so a local of that name has to be in
        // scope.
        ImGuiContext& g = *GImGui;
        IMGUI_TEST_ENGINE_ITEM_INFO(ImGui::GetItemID(), std::string(text, textEnd).c_str(), 0);
    }
    const bool hovered = ImGui::IsItemHovered();
    window->DrawList->AddText(pos, colour, text, textEnd);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const float y = pos.y + size.y - 1.0f;
        window->DrawList->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), colour, 1.0f);
    }
    return clicked;
}

// Word wrapping: words carry their trailing space, are measured once and go to the next line
// when they do not fit; a word wider than the pane stands alone and runs over the edge.
class RunsDrawer {
public:
    RunsDrawer(const HelpData& help, RenderContext& context, bool heading, const ImVec4& base, uint32 block)
        : mHelp(help), mContext(context), mbHeading(heading), mBase(base), mBlock(block) {}

    // Splits each run at its spaces and newlines and passes the pieces to FinishWord. The end of a
    // run also ends a piece, since a piece is drawn with the font and colour of one run.
    void Draw(const std::vector<Run>& runs) {
        if (runs.empty() || ImGui::GetContentRegionAvail().x <= 0.0f)
            return;
        // Wrapped lines return to this x rather than to the window's indent, so text after a
        // bullet or a list number stays aligned under its first word.
        mLineStart = ImGui::GetCursorPosX();
        mUsed = 0.0f;
        for (uint32 r = 0; r < runs.size(); ++r) {
            const Run& run = runs[r];
            const char* text = mHelp.GetString(run.mTextIdx);
            std::string word;
            for (const char* p = text; *p; ++p) {
                if (*p == '\n') {
                    // What precedes the newline belongs to the old line, so it is drawn before the
                    // cursor moves.
                    FinishWord(run, r, word);
                    ImGui::NewLine();
                    ImGui::SetCursorPosX(mLineStart);
                    mUsed = 0.0f;
                } else {
                    word += *p;
                    if (*p == ' ')
                        FinishWord(run, r, word);
                }
            }
            FinishWord(run, r, word);
        }
        // FinishWord leaves the line open with SameLine; without this the next block would
        // continue on it.
        ImGui::NewLine();
    }

private:
    // Draws one piece, leaves the cursor right behind it and empties the string for the caller to
    // refill. An empty piece, as after a run that ends in a space, draws nothing.
    void FinishWord(const Run& run, uint32 runIndex, std::string& word) {
        if (word.empty())
            return;
        ImFont* font = (run.mFlags & kRunCode) ? QVUIGetFontMono() : QVUIGetFontUI();
        // Pushed before the width is measured, since the width depends on the font.
        if (font)
            ImGui::PushFont(font);
        // The first case that applies wins: a link keeps the link colour inside a heading, and a
        // run both strong and emphasised is brightened, not dimmed. Emphasis scales each channel
        // by 0.8, so 0.9 becomes 0.72.
        ImVec4 colour = mBase;
        if (run.mFlags & kRunLink)
            colour = GetLinkColor();
        else if (mbHeading || (run.mFlags & kRunStrong))
            colour = HelpBrighten(mBase, 0.1f);
        else if (run.mFlags & kRunEmphasis)
            colour = ImVec4(mBase.x * 0.8f, mBase.y * 0.8f, mBase.z * 0.8f, mBase.w);
        const float width = ImGui::CalcTextSize(word.c_str(), word.c_str() + word.size()).x;
        // mUsed above zero means that the line already holds a word; without that test an overlong
        // word would first leave an empty line. With 40 pixels left, a word 55 wide goes to the
        // next line, but as the first word it is drawn where it stands.
        if (mUsed > 0.0f && ImGui::GetContentRegionAvail().x < width) {
            ImGui::NewLine();
            ImGui::SetCursorPosX(mLineStart);
            mUsed = 0.0f;
        }
        // A link flag with index 0 has no target, so the word takes the link colour but gets no
        // button.
        if ((run.mFlags & kRunLink) && run.mLinkIdx != 0) {
            // Unique per run and word within the topic: block, run and position in the line.
            const ImGuiID id = ImHashData(&mBlock, sizeof(mBlock), (ImGuiID)(runIndex * 7919u + mWordCount));
            // Each word of a link is a button of its own with the same target, so it does not
            // matter which one is clicked.
            if (HelpLinkText(word.c_str(), word.c_str() + word.size(), ImGui::GetColorU32(colour), id))
                mContext.mPendingLink = mHelp.GetString(run.mLinkIdx);
        } else {
            ImGui::PushStyleColor(ImGuiCol_Text, colour);
            ImGui::TextUnformatted(word.c_str(), word.c_str() + word.size());
            ImGui::PopStyleColor();
        }
        // No spacing is added, because the word brings its own trailing space.
        ImGui::SameLine(0.0f, 0.0f);
        mUsed += width;
        ++mWordCount;
        if (font)
            ImGui::PopFont();
        word.clear();
    }

    const HelpData& mHelp;
    RenderContext& mContext;
    bool mbHeading;
    ImVec4 mBase;
    uint32 mBlock;
    float mLineStart = 0.0f;
    float mUsed = 0.0f;
    // Starts at 0 with each RunsDrawer and runs on across wrapped lines, so the words of one run
    // get different id seeds: run 2, word 5 gives 2 * 7919 + 5 = 15843.
    uint32 mWordCount = 0;
};

// A note is a bordered child region as tall as its content: ImGui 1.86 sizes child regions
// only from their caller, so each note takes the height its content had in the frame before.
std::vector<std::pair<ImGuiID, float>> s_noteHeights;

// Looks the note up by id and, for a new one, stores a first guess of three frame rows. The
// reference holds until the next push_back, which may move the entries, so it has to be used at
// once.
float& NoteHeight(ImGuiID id) {
    for (auto& entry : s_noteHeights)
        if (entry.first == id)
            return entry.second;
    s_noteHeights.push_back({id, ImGui::GetFrameHeightWithSpacing() * 3.0f});
    return s_noteHeights.back().second;
}

// Carries the id from BeginNote to EndNote, with room for a single open note.
ImGuiID s_openNote = 0;

// The id is hashed while the parent is still the current window. The caller must already have
// pushed the ChildBg colour, which EndNote pops.
void BeginNote(const char* id) {
    s_openNote = ImGui::GetID(id);
    ImGui::BeginChild(id, ImVec2(0, NoteHeight(s_openNote)), true, ImGuiWindowFlags_NoScrollbar);
}

void EndNote() {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Measured while the child is current; after EndChild the same calls would describe the pane.
    // Content that ends 90 pixels below the child's top, with a padding of 8, gives 98 for the
    // next frame.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float content = window->DC.CursorMaxPos.y - window->Pos.y + style.WindowPadding.y;
    const ImGuiID key = s_openNote;
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // The floor of 4 keeps the height positive, because BeginChild takes 0 as a request to fill
    // the space left in the parent.
    for (auto& entry : s_noteHeights)
        if (entry.first == key)
            entry.second = std::max(content, 4.0f);
}

void RenderRuns(const HelpData& help, const std::vector<Run>& runs, RenderContext& context, bool heading,
                const ImVec4& base, uint32 block) {
    RunsDrawer(help, context, heading, base, block).Draw(runs);
}

}  // namespace

ImVec4 GetLinkColor() {
    return QVUIIsDarkTheme() ? ImVec4(0.45f, 0.72f, 1.0f, 1.0f) : ImVec4(0.05f, 0.33f, 0.80f, 1.0f);
}

// The reader's counting order numbers the blocks, and that number ties together positions,
// matches, widget ids and #__block_ links. A block of a kind not handled here draws nothing but
// still takes a number.
void RenderTopic(const Topic& topic, RenderContext& context) {
    HelpData& help = GetHelpData();
    // Positions and matches start afresh, but mPendingLink is not reset here, so the caller has to
    // pass a context in which it is empty.
    context.mBlockPositions.assign(topic.mBlockCount, 0.0f);
    context.mMatchBlocks.clear();
    const ImVec4 base = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    const std::string find = HelpLowerCopy(context.mFindText.c_str());
    const ImGuiStyle& style = ImGui::GetStyle();
    // Block positions are the pane's own content coordinates, also for blocks drawn inside a
    // note's child region, so that scrolling the pane to one lands on it.
    ImGuiWindow* pane = ImGui::GetCurrentWindow();
    // Screen y less the pane's top plus its scroll: a cursor at 150 in a pane at 100 that is
    // scrolled by 300 gives 350.
    auto paneY = [pane] { return ImGui::GetCursorScreenPos().y - pane->Pos.y + pane->Scroll.y; };

    int listDepth = 0;
    bool numbered[kMaxListDepth] = {};
    int counters[kMaxListDepth] = {};
    int tableColumns = 0;
    // Stays -1 until a row starts, so cells that come before the first row are not drawn.
    int tableColumn = -1;
    bool tableBegun = false;
    bool inNote = false;
    bool inSection = false;
    std::vector<Run> runs;
    std::vector<HeadingEntry> headings;

    BlockReader reader(topic);
    Block block;
    for (uint32 index = 0; reader.Next(block); ++index) {
        if (index < context.mBlockPositions.size())
            context.mBlockPositions[index] = paneY();
        char id[32];
        switch (block.mKind) {
            case kBlockParagraph: {
                // A paragraph without runs is left before its bullet is drawn and before the draw
                // list is split.
                if (!DecodeRuns(block.mpPayload, block.mLength, runs))
                    break;
                if (listDepth > 0)
                    ImGui::Bullet();
                const ImVec2 start = ImGui::GetCursorScreenPos();
                // The highlight goes under the text: drawn on a channel behind it.
                ImDrawList* list = ImGui::GetWindowDrawList();
                // The text is drawn first because wrapping decides how tall the highlight must be;
                // the merge then puts channel 0 beneath channel 1.
                list->ChannelsSplit(2);
                list->ChannelsSetCurrent(1);
                RenderRuns(help, runs, context, false, base, index);
                list->ChannelsSetCurrent(0);
                if (!find.empty()) {
                    // The find text has to lie within one run to match. The first matching run
                    // records the block and ends the loop, so a paragraph is listed and shaded
                    // once, however many of its runs match.
                    for (const Run& run : runs) {
                        if (HelpLowerCopy(help.GetString(run.mTextIdx)).find(find) == std::string::npos)
                            continue;
                        context.mMatchBlocks.push_back((sint32)index);
                        const float alpha = (sint32)index == context.mCurrentMatchBlock ? 0.30f : 0.15f;
                        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
                        list->AddRectFilled(start, ImVec2(right, ImGui::GetCursorScreenPos().y),
                                            ImGui::GetColorU32(ImVec4(1.0f, 0.85f, 0.0f, alpha)));
                        break;
                    }
                }
                list->ChannelsMerge();
                ImGui::Spacing();
                break;
            }
            case kBlockHeading1:
            case kBlockHeading2:
            case kBlockHeading3: {
                DecodeRuns(block.mpPayload, block.mLength, runs);
                if (block.mKind != kBlockHeading3)
                    ImGui::Spacing();
                ImFont* font = QVUIGetFontUI();
                if (font)
                    ImGui::PushFont(font);
                ImFont* current = ImGui::GetFont();
                const float scale = current->Scale;
                // Scale belongs to the shared font object, so it is changed for this heading and
                // put back. Pushing the font again makes ImGui work out the size from the new
                // scale: a font of 20 pixels gives 29 at the first level.
                current->Scale *= block.mKind == kBlockHeading1 ? 1.45f : block.mKind == kBlockHeading2 ? 1.2f : 1.05f;
                ImGui::PushFont(current);
                // The brightening adds up with the 0.1 of FinishWord: outside links, a channel of
                // 0.7 is drawn at 0.85.
                RenderRuns(help, runs, context, true, HelpBrighten(base, 0.05f), index);
                // Put back before the pops, because PopFont recomputes the size from the scale it
                // finds.
                current->Scale = scale;
                ImGui::PopFont();
                if (font)
                    ImGui::PopFont();
                ImGui::Spacing();
                if (block.mKind == kBlockHeading1)
                    ImGui::Separator();
                break;
            }
            case kBlockListStart:
                if (listDepth < kMaxListDepth) {
                    // A nonzero first payload byte makes the list numbered; an empty payload gives
                    // bullets. Each level has its own counter, so an outer list that stood at 2
                    // goes on with 3 after a nested one.
                    numbered[listDepth] = block.mLength >= 1 && block.mpPayload[0] != 0;
                    counters[listDepth] = 0;
                    ++listDepth;
                }
                ImGui::Indent();
                break;
            case kBlockListEnd:
                ImGui::Unindent();
                ImGui::Spacing();
                if (listDepth > 0)
                    --listDepth;
                break;
            case kBlockListItem: {
                DecodeRuns(block.mpPayload, block.mLength, runs);
                // Outside a list the level is -1, which selects the bullet.
                const int level = listDepth > 0 ? listDepth - 1 : -1;
                if (level >= 0 && numbered[level]) {
                    ImGui::Text("%d.", ++counters[level]);
                    ImGui::SameLine();
                } else {
                    ImGui::Bullet();
                }
                // The bullet or number has left its line open. An item without text needs the
                // empty Dummy to close it, or the next block would be drawn beside the bullet.
                if (!runs.empty())
                    RenderRuns(help, runs, context, false, base, index);
                else
                    ImGui::Dummy(ImVec2(1.0f, 0.0f));
                break;
            }
            case kBlockNoteStart: {
                DecodeRuns(block.mpPayload, block.mLength, runs);
                std::string title = RunsText(help, runs);
                if (title.empty())
                    title = "Note";
                // Notes do not nest: a start inside an open note ends that one first.
                if (inNote)
                    EndNote();
                ImGui::Spacing();
                ImGui::PushStyleColor(ImGuiCol_ChildBg, style.Colors[ImGuiCol_FrameBg]);
                snprintf(id, sizeof id, "##note_%u", index);
                BeginNote(id);
                ImGui::TextColored(GetLinkColor(), "%s", title.c_str());
                ImGui::Separator();
                inNote = true;
                break;
            }
            case kBlockNoteEnd:
                if (inNote) {
                    EndNote();
                    ImGui::Spacing();
                    inNote = false;
                }
                break;
            case kBlockSectionStart:
                // This is a flag, not a depth: a second start adds no indent, so the one Unindent
                // takes back exactly what was added.
                if (!inSection) {
                    ImGui::Indent(kSectionIndent);
                    inSection = true;
                }
                break;
            case kBlockSectionEnd:
                if (inSection) {
                    ImGui::Unindent(kSectionIndent);
                    inSection = false;
                }
                break;
            case kBlockTableStart:
                // A table that is still open is closed first, which keeps BeginTable and EndTable
                // paired.
                if (tableBegun) {
                    ImGui::EndTable();
                    tableBegun = false;
                }
                // The first payload byte is the column count. A missing or zero count becomes 1,
                // since BeginTable needs at least one column.
                tableColumns = block.mLength >= 1 && block.mpPayload[0] ? block.mpPayload[0] : 1;
                ImGui::Spacing();
                snprintf(id, sizeof id, "##tbl_%u", index);
                // BeginTable can return false, and then EndTable must not be called. The flag also
                // makes the rows and cells that follow skip their drawing.
                tableBegun = ImGui::BeginTable(id, tableColumns,
                                               ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders |
                                                   ImGuiTableFlags_SizingStretchProp);
                tableColumn = -1;
                break;
            case kBlockTableRow:
                if (tableBegun) {
                    ImGui::TableNextRow();
                    tableColumn = 0;
                }
                break;
            case kBlockTableCell:
            case kBlockTableHeader:
                DecodeRuns(block.mpPayload, block.mLength, runs);
                // Cells past the stated column count are dropped: in a table of 3 columns, the
                // fourth cell of a row finds tableColumn at 3.
                if (tableBegun && tableColumn >= 0 && tableColumn < tableColumns) {
                    ImGui::TableSetColumnIndex(tableColumn);
                    if (block.mKind == kBlockTableHeader)
                        RenderRuns(help, runs, context, true, GetLinkColor(), index);
                    else
                        RenderRuns(help, runs, context, false, base, index);
                    ++tableColumn;
                }
                break;
            case kBlockTableEnd:
                if (tableBegun)
                    ImGui::EndTable();
                tableBegun = false;
                ImGui::Spacing();
                tableColumns = 0;
                tableColumn = 0;
                break;
            case kBlockDefListStart:
            case kBlockDefListEnd:
                ImGui::Spacing();
                break;
            case kBlockDefTerm:
                DecodeRuns(block.mpPayload, block.mLength, runs);
                RenderRuns(help, runs, context, true, base, index);
                break;
            case kBlockDefText:
                DecodeRuns(block.mpPayload, block.mLength, runs);
                // Indented before drawing, so that RunsDrawer takes the indented x as its line
                // start and wrapped lines keep it.
                ImGui::Indent();
                RenderRuns(help, runs, context, false, base, index);
                ImGui::Unindent();
                break;
            case kBlockPreformatted: {
                if (block.mLength < 2)
                    break;
                const char* text = help.GetString(PayloadWord(block, 0));
                ImFont* mono = QVUIGetFontMono();
                if (mono)
                    ImGui::PushFont(mono);
                // Measured with the mono font in place, without wrapping. Room for the horizontal
                // scrollbar is reserved whether or not it shows, so it does not cover the last
                // line: text 48 high, padding 8 and a scrollbar of 14 give 48 + 16 + 14 + 2 = 80.
                const ImVec2 size = ImGui::CalcTextSize(text);
                const float height = size.y + style.WindowPadding.y * 2.0f + style.ScrollbarSize + 2.0f;
                ImGui::PushStyleColor(ImGuiCol_ChildBg, style.Colors[ImGuiCol_FrameBg]);
                snprintf(id, sizeof id, "##pre_%u", index);
                ImGui::BeginChild(id, ImVec2(0, height), true, ImGuiWindowFlags_HorizontalScrollbar);
                ImGui::TextUnformatted(text);
                ImGui::EndChild();
                ImGui::PopStyleColor();
                if (mono)
                    ImGui::PopFont();
                ImGui::Spacing();
                break;
            }
            case kBlockImage: {
                // The payload needs two 16-bit words: the image number and the string index of the
                // caption.
                if (block.mLength < 4)
                    break;
                int w = 0, h = 0;
                const uint64 texture = GetImageTexture(PayloadWord(block, 0), &w, &h);
                if (!texture || w <= 0 || h <= 0)
                    break;
                const float avail = ImGui::GetContentRegionAvail().x;
                // Shrinks a picture that is wider than the space and never enlarges one: 900 by
                // 300 with 600 available is drawn at 600 by 200.
                float scale = 1.0f;
                if ((float)w > avail && avail > 0.0f)
                    scale = avail / (float)w;
                ImGui::Image((ImTextureID)(uintptr_t)texture, ImVec2((float)w * scale, (float)h * scale),
                             ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
                // String index 0 is the empty string, so here it means no caption.
                if (const uint16 caption = PayloadWord(block, 1))
                    ImGui::TextDisabled("%s", help.GetString(caption));
                ImGui::Spacing();
                break;
            }
            case kBlockTopicContents: {
                CollectHeadings(help, topic, headings);
                if (headings.empty())
                    break;
                ImGui::Indent();
                for (const HeadingEntry& h : headings) {
                    // Level 3 is moved in by 16 and level 2 by nothing. Indent and Unindent take 0
                    // as the style's default step, so a zero amount has to skip both.
                    const float extra = (float)(h.mLevel - 2) * kTocLevelIndent;
                    if (extra > 0.0f)
                        ImGui::Indent(extra);
                    const std::string label = "\xE2\x80\xA2 " + h.mText;
                    // The target is a block number, so a heading needs no anchor of its own: block
                    // 12 gives #__block_12, which FollowLink in helpwindow.cpp reads back.
                    if (HelpLinkText(label.c_str(), label.c_str() + label.size(), ImGui::GetColorU32(GetLinkColor()),
                                     (ImGuiID)h.mBlock))
                        context.mPendingLink = "#__block_" + std::to_string(h.mBlock);
                    if (extra > 0.0f)
                        ImGui::Unindent(extra);
                }
                ImGui::Unindent();
                ImGui::Spacing();
                break;
            }
            case kBlockRule:
                ImGui::Separator();
                ImGui::Spacing();
                break;
            default:
                break;
        }
    }
    // Closes what the topic left open, since ImGui needs its tables, child regions and pushed
    // colours matched before the caller ends the pane.
    if (tableBegun)
        ImGui::EndTable();
    if (inNote)
        EndNote();
    if (inSection)
        ImGui::Unindent(kSectionIndent);
    for (; listDepth > 0; --listDepth)
        ImGui::Unindent();
}

// The sizes are zeroed first, so an early return leaves 0 by 0. A number out of range is refused
// without a cache entry; a failure after that point is stored and not tried again until
// ReleaseAllImageTextures.
uint64 GetImageTexture(uint32 imageNumber, int* width, int* height) {
    HelpData& help = GetHelpData();
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (!help.EnsureLoaded() || imageNumber >= help.GetImages().size())
        return 0;
    for (size_t i = 0; i < s_imgKeys.size(); ++i) {
        if (s_imgKeys[i] == imageNumber) {
            if (width)
                *width = s_imgCache[i].mWidth;
            if (height)
                *height = s_imgCache[i].mHeight;
            return s_imgCache[i].mTextureId;
        }
    }
    const ImageRec& rec = help.GetImages()[imageNumber];
    CachedTexture entry;
    // Reads the picture straight from the help's bytes without copying them. The 1 passed to
    // IMG_Load_RW makes it close rw, also when decoding fails.
    SDL_RWops* rw = SDL_RWFromConstMem(rec.mpData, (int)rec.mLength);
    SDL_Surface* loaded = rw ? IMG_Load_RW(rw, 1) : nullptr;
    SDL_Surface* surface = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    if (loaded)
        SDL_FreeSurface(loaded);
    if (surface && surface->w > 0 && surface->h > 0) {
        IDisplayBackend* backend = QVUIGetDisplayBackend();
        if (backend && backend->GetType() == kDisplayBackendOpenGL) {
            // Surface rows may be padded to a pitch above 4 * w, and the GL call below is given no
            // pitch, so the rows are packed together first.
            std::vector<uint32> pixels((size_t)surface->w * surface->h);
            for (int y = 0; y < surface->h; ++y)
                memcpy(&pixels[(size_t)y * surface->w], (const uint8*)surface->pixels + (size_t)y * surface->pitch,
                       (size_t)surface->w * 4);
            entry.mGLTexture = GLCreateXRGB8888Texture(surface->w, surface->h, true, pixels.data());
            entry.mTextureId = entry.mGLTexture;
        } else if (SDL_Renderer* renderer = backend ? backend->GetSDLRenderer() : nullptr) {
            SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                                     surface->w, surface->h);
            // A texture that did not receive its pixels is destroyed, which turns the failure into
            // an id of 0.
            if (texture && SDL_UpdateTexture(texture, nullptr, surface->pixels, surface->pitch) != 0) {
                SDL_DestroyTexture(texture);
                texture = nullptr;
            }
            entry.mpSDLTexture = texture;
            entry.mTextureId = (uint64)(uintptr_t)texture;
        }
        // The size stays 0 by 0 without a texture, so the cached failure reports no size either.
        if (entry.mTextureId) {
            entry.mWidth = surface->w;
            entry.mHeight = surface->h;
        }
    }
    if (surface)
        SDL_FreeSurface(surface);
    s_imgCache.push_back(entry);
    s_imgKeys.push_back(imageNumber);
    if (width)
        *width = entry.mWidth;
    if (height)
        *height = entry.mHeight;
    return entry.mTextureId;
}

// Must run while the GL context or SDL renderer that made the textures still exists. A later
// request decodes the picture again for the back end active then.
void ReleaseAllImageTextures() {
    for (CachedTexture& t : s_imgCache) {
        if (t.mGLTexture) {
            const GLuint name = t.mGLTexture;
            glDeleteTextures(1, &name);
        }
        if (t.mpSDLTexture)
            SDL_DestroyTexture(t.mpSDLTexture);
    }
    s_imgCache.clear();
    s_imgKeys.clear();
}

}  // namespace QVHelp

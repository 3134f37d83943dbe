#include "core/Fingering.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int kFretCells = Fingering::kStrings * (Fingering::kCells - 1);

// Depth-first finger choice for the marked fret cells of one fingering, in
// grid order, fingers 1 to 4 at each cell.
class FingerChoice
{
public:
    explicit FingerChoice(const Fingering& marks) : marks(marks)
    {
        for (int s = 0; s < Fingering::kStrings; ++s)
            for (int c = 1; c < Fingering::kCells; ++c)
                if (marks.IsUsed(s, c))
                {
                    itemString[count] = s;
                    itemCell[count] = c;
                    ++count;
                }
    }

    // Calls visit (a complete fingering) for every choice in order while it
    // returns true; false when a visit asked to stop.
    template <typename Visit>
    bool Run(Visit& visit)
    {
        return Choose(0, visit);
    }

private:
    template <typename Visit>
    bool Choose(int item, Visit& visit)
    {
        if (item == count)
            return !BarreFits() || visit(Result());
        const int cell = itemCell[item];
        for (int f = 1; f <= Fingering::kFingers; ++f)
        {
            if (!Allowed(f, cell))
                continue;
            const int oldCell = fingerCell[f];
            const int oldBarre = barre;
            if (oldCell == cell)
                barre = f;
            fingerCell[f] = cell;
            finger[item] = f;
            const bool goOn = Choose(item + 1, visit);
            fingerCell[f] = oldCell;
            barre = oldBarre;
            if (!goOn)
                return false;
        }
        return true;
    }

    // A finger stays on one fret; only one finger may lie across strings;
    // fingers keep their order along the neck.
    bool Allowed(int f, int cell) const
    {
        if (fingerCell[f] != 0 && fingerCell[f] != cell)
            return false;
        if (fingerCell[f] == cell && barre != 0 && barre != f)
            return false;
        for (int g = 1; g <= Fingering::kFingers; ++g)
        {
            if (g == f || fingerCell[g] == 0)
                continue;
            if ((g < f && fingerCell[g] > cell) || (g > f && fingerCell[g] < cell))
                return false;
        }
        return true;
    }

    // The barre presses every string from its lowest to its highest: none of
    // them may sound open or at a lower fret.
    bool BarreFits() const
    {
        if (barre == 0)
            return true;
        int low = Fingering::kStrings, high = -1;
        for (int i = 0; i < count; ++i)
            if (finger[i] == barre)
            {
                low = std::min(low, itemString[i]);
                high = std::max(high, itemString[i]);
            }
        for (int s = low; s <= high; ++s)
            for (int c = 0; c < fingerCell[barre]; ++c)
                if (marks.IsUsed(s, c))
                    return false;
        return true;
    }

    Fingering Result() const
    {
        Fingering result = marks;
        for (int i = 0; i < count; ++i)
            result.cells[itemString[i]][itemCell[i]] = uint8_t(finger[i]);
        result.barreFinger = uint8_t(barre);
        result.barreCell = uint8_t(barre != 0 ? fingerCell[barre] : 0);
        return result;
    }

    const Fingering& marks;
    int itemString[kFretCells] = {};
    int itemCell[kFretCells] = {};
    int finger[kFretCells] = {};
    int count = 0;
    int fingerCell[Fingering::kFingers + 1] = {}; // 0 = finger not used
    int barre = 0;
};

// Used fretted cells back to marks, used open cells to kOpen, no barre.
void ClearFingers(Fingering& f)
{
    for (auto& string : f.cells)
    {
        if (string[0] != Fingering::kEmpty)
            string[0] = Fingering::kOpen;
        for (int c = 1; c < Fingering::kCells; ++c)
            if (string[c] != Fingering::kEmpty)
                string[c] = Fingering::kMarked;
    }
    f.barreCell = 0;
    f.barreFinger = 0;
}
} // namespace

Fingering::Fingering()
{
    std::memset(cells, kEmpty, sizeof(cells));
}

bool Fingering::operator==(const Fingering& other) const
{
    return std::memcmp(cells, other.cells, sizeof(cells)) == 0 && handPosition == other.handPosition &&
           barreCell == other.barreCell && barreFinger == other.barreFinger;
}

bool Fingering::PlaceFinger(int string, int fret)
{
    if (string < 0 || string >= kStrings || fret < 0 || fret > kMaxFret)
        return false;
    if (fret == 0)
    {
        if (cells[string][0] == kEmpty)
            cells[string][0] = kMarked;
        return true;
    }
    if (handPosition == 0)
    {
        handPosition = int8_t(fret);
        cells[string][1] = kMarked;
        return true;
    }
    const int hand = handPosition;
    if (fret > hand + 3)
        return false; // the first fretted note holds cell 1, so the hand cannot move up
    if (fret < hand)
    {
        int highest = fret;
        for (const auto& s : cells)
            for (int c = 1; c < kCells; ++c)
                if (s[c] != kEmpty)
                    highest = std::max(highest, hand + c - 1);
        if (hand - fret > 3 || highest - fret > 3)
            return false;
        // Every used fret lies within fret..fret + 3, so the grid shifts
        // without losing a cell.
        const int shift = hand - fret;
        for (auto& s : cells)
        {
            for (int c = kCells - 1; c >= 1; --c)
                s[c] = c - shift >= 1 ? s[c - shift] : kEmpty;
        }
        if (barreCell != 0)
            barreCell = uint8_t(barreCell + shift);
        handPosition = int8_t(fret);
    }
    uint8_t& cell = cells[string][fret - handPosition + 1];
    if (cell == kEmpty)
        cell = kMarked;
    return true;
}

bool Fingering::TryPlace(int string, int fret)
{
    if (string < 0 || string >= kStrings)
        return false;
    if (fret > 0 && IsUsed(string, 0))
        return false;
    for (int c = 1; c < kCells; ++c)
        if (IsUsed(string, c) && FretOfCell(c) != fret)
            return false;
    return PlaceFinger(string, fret) && HasCompleteFingering();
}

int Fingering::Enumerate(std::vector<Fingering>& results, bool stopAtFirst)
{
    ClearFingers(*this);
    int appended = 0;
    auto keep = [&](const Fingering& f) {
        results.push_back(f);
        ++appended;
        return !stopAtFirst;
    };
    FingerChoice(*this).Run(keep);
    return appended;
}

bool Fingering::HasCompleteFingering()
{
    ClearFingers(*this);
    bool found = false;
    auto stop = [&](const Fingering&) {
        found = true;
        return false;
    };
    FingerChoice(*this).Run(stop);
    return found;
}

int Fingering::Surplus() const
{
    int surplus = 0;
    for (const auto& s : cells)
    {
        const int used = int(std::count_if(s, s + kCells, [](uint8_t c) { return c != kEmpty; }));
        if (used > 0)
            surplus += used - 1;
    }
    return surplus;
}

// NCheckBox and NRadioItem: skinned check box and radio button. Each attaches to a button item of
// a dialog template, makes it owner-drawn and paints it through the skin's painters when the parent
// reflects WM_DRAWITEM. The control keeps the checked state itself: it flips on every click the
// button reports (BN_CLICKED, from the mouse or the keyboard), before the parent's own handler
// reads it.
#pragma once
#include <windows.h>

#include <vector>

#include "ui/NStyledControl.h"

class NCheckBox : public NStyledControl {
public:
    NCheckBox();
    ~NCheckBox() override;

    LRESULT OnMessageReflect(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCommandReflect(WPARAM wParam, LPARAM lParam) override;
    void PreCreateWindow(CREATESTRUCTW& cs) override;
    LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // initialState 1 checks the box; any other value leaves it unchecked.
    virtual bool AttachControl(int id, NWindow* parent, int initialState);
    virtual LRESULT Click();
    virtual LRESULT SetButtonStyle(DWORD style);
    // own false: the skin's colours, with the frame colour equal to the checked colour.
    virtual void SetTextColors(bool own, COLORREF disabled, COLORREF checked, COLORREF normal, COLORREF frame);
    virtual void SetAnimated(bool on);
    virtual void SetHoverFrame(bool on);
    virtual void DrawItem(DRAWITEMSTRUCT* item);
    // The switch-box look (a cross-fade between the normal and the hover look).
    void DrawSwitchItem(DRAWITEMSTRUCT* item);

    bool GetCheck() const { return checked; }
    COLORREF GetDisabledColour() const { return m_disabledColour; }
    COLORREF GetCheckedColour() const { return m_checkedColour; }
    COLORREF GetNormalColour() const { return m_normalColour; }
    COLORREF GetFrameColour() const { return m_frameColour; }
    bool IsHovered() const { return m_hover; }

    // Callers may write it directly and then repaint the control.
    bool checked;

protected:
    virtual const wchar_t* const* ColourKeys() const;
    // Flags for painting: disabled, else hot when the cursor is over the control, plus the item's.
    UINT ItemFlags(const DRAWITEMSTRUCT* item) const;
    void ResetState();

    COLORREF m_disabledColour;
    COLORREF m_checkedColour;
    COLORREF m_normalColour;
    COLORREF m_frameColour;
    bool m_tracking;
    bool m_hover;
    bool m_animated;
    DWORD m_animationStart;
    int m_alpha;
    bool m_hoverFrame;
};

// A radio item behaves as the system's radio buttons in a group (the items from one with
// WS_GROUP up to the next): a click ticks it and unticks the others, Tab into the group lands on
// the ticked one, and the arrow keys move to the next or previous item and tick it.
class NRadioItem : public NCheckBox {
public:
    void DrawItem(DRAWITEMSTRUCT* item) override;
    LRESULT OnCommandReflect(WPARAM wParam, LPARAM lParam) override;
    LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    const wchar_t* const* ColourKeys() const override;

private:
    // The radio items of the group, this one first, in the order of the window.
    std::vector<HWND> Group() const;
    void MoveInGroup(bool backwards);

    bool m_pressing = false;  // a mouse press (or BM_CLICK) is giving it the focus
};

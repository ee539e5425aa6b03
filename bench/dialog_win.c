/* The dialog limit of the benchmarks: a program that only shows a modal
   dialog (one edit field and a "Next" button, control 1006, as the
   driver looks for) and ends when it is closed. Wine's cost of starting
   a program up to its first dialog, with nothing of the installer's own:
   no package, no pictures, no common controls. */
#include <windows.h>

static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_CLOSE || (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

/* DLGTEMPLATE, two DLGITEMTEMPLATEs, each DWORD-aligned, as DialogBoxIndirect reads them. */
static WORD* Align(WORD* p) { return (WORD*)(((ULONG_PTR)p + 3) & ~(ULONG_PTR)3); }

static WORD* Item(WORD* p, DWORD style, short x, short y, short cx, short cy, WORD id,
                  WORD classAtom, const WCHAR* text) {
  DLGITEMTEMPLATE* item = (DLGITEMTEMPLATE*)Align(p);
  item->style = style | WS_CHILD | WS_VISIBLE;
  item->dwExtendedStyle = 0;
  item->x = x;
  item->y = y;
  item->cx = cx;
  item->cy = cy;
  item->id = id;
  p = (WORD*)(item + 1);
  *p++ = 0xFFFF;
  *p++ = classAtom;
  while ((*p++ = *text++) != 0) {
  }
  *p++ = 0;  /* no creation data */
  return p;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  static DWORD buffer[256];
  DLGTEMPLATE* t = (DLGTEMPLATE*)buffer;
  WORD* p;
  (void)previous;
  (void)commandLine;
  (void)show;
  t->style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE;
  t->dwExtendedStyle = 0;
  t->cdit = 2;
  t->x = 0;
  t->y = 0;
  t->cx = 200;
  t->cy = 80;
  p = (WORD*)(t + 1);
  *p++ = 0;  /* no menu */
  *p++ = 0;  /* the dialog class */
  *p++ = 0;  /* no title */
  p = Item(p, WS_BORDER | ES_AUTOHSCROLL, 10, 10, 180, 14, 1000, 0x0081, L"");
  p = Item(p, BS_DEFPUSHBUTTON, 140, 50, 50, 14, 1006, 0x0080, L"Next");
  return (int)DialogBoxIndirectParamA(instance, t, NULL, DialogProc, 0) == -1;
}

.pragma library

// Colours, radii, durations and fixed sizes of the interface. Lengths are design pixels at
// scale 1; the user of a constant scales it where it says so. Durations are milliseconds.

var NUVMode = false;

// Palette.
var color05gry_tamb = "#808080";
var color06gry = "#979797";
var color16wht = "#E2E2E2";
var color18wht = "#E6E6EF";
var color20wht = "#F1F4FB";
var color22wht = "#F4F4FC";
var color27grn = "#006D5C";
var color28grn = "#009A82";
var color30grn = "#6BC9B8";
var color31org = "#F5A623";
var color32red = "#D74747";
var color33red = "#D84342";
var color34red = "#D94341";
var colorBackgroundPrimary = "#0D0D15";
var colorBackgroundSecondary = "#1D1C28";
var colorBackgroundThird = "#F4F7FA";
var colorBackground4 = "#F5F8FB";
var colorScrollBarHandle = "#48495B";
var colorScrollBarBackground = "#2E2F3C";
var colorTextPrimary = "#FFFFFF";
var colorTextSecondary = "#C8CDD2";
var colorTextThird = "#9CA1AA";
var colorBorder1 = "#22232F";
var colorBorder2 = "#2E303C";
var colorBorder3 = "#41464F";
var colorBorder4 = "#353746";
var colorBorder5 = "#33323C";
var colorBorder6 = "#535465";
var colorGreen1 = "#00A88E";
var colorIndicatorProtected = "#193530";
var colorIndicatorWarning = "#4D2129";
var colorIndicatorCritical = "#382E1B";
var colorSwitchHandle = "#1C1D21";
var colorSwitchDisabledCheckedBackground = "#0E5649";
var colorSwitchDisabledUnheckedBackground = "#30313E";
var colorSwitchEnabledCheckedBackground = "#29CCB1";
var colorSwitchEnabledUncheckedBackground = "#737388";
var colorComboBoxBackground = "#0D0D15";

// Pages in general.
var pageBorderWidth = 0;
var pageBorderColor = colorBackgroundPrimary;
var pageContentBackground = colorBackgroundPrimary;
var pageHeaderBackground = colorBackgroundSecondary;
var pageHeaderTextColor = colorTextPrimary;
var pageStatusBackground = colorBackgroundPrimary;
var pageStatusTextColor = colorTextThird;
var pageStatusShowBreaker = true;
var animationSpeed = 150;
var normalBorderColor = color16wht;
var groupBorder = color06gry;
var selectionBackground = colorGreen1;
var errorTextColor = color32red;
var storageErrorTextColor = color33red;
var linkNormalColor = color27grn;
var linkHoveredColor = color27grn;
var linkPressedColor = color27grn;
var radiusBig = 12;
var radiusMiddle = 8;
var radiusSmall = 4;
var oldcolorLightGray = color05gry_tamb;
var TaskActionsButtonWidth = 116;
var YesNoButtonWidth = 100;

// Pop-up window.
var YrPopupWidth = 378;
var YrPopupHeight = 170;
var YrPopupScreenXOffset = 32;
var YrPopupScreenYOffset = 32;
var YrPopupRedTextColor = color33red;
var popupBorderColor = colorBackgroundPrimary;
var popupText1Color = colorTextSecondary;
var popupText2Color = colorTextSecondary;
var popupText3Color = colorTextThird;
var popupText4Color = YrPopupRedTextColor;
var popupTextGeneralColor = colorTextThird;

// Main page and status indicator.
var statusIndicatorTextColor = colorTextPrimary;
var mainWindowProtectionStretchImage = false;
var mainWindowProtectionMargins = 18;
// The status panel's text column at its narrowest (scaled): the longest status text in two lines.
var mainWindowProtectionTextMinimumWidth = 560;
var mainWindowProtectionProtectedBackground = colorIndicatorProtected;
var mainWindowProtectionWarningBackground = colorIndicatorWarning;
var mainWindowProtectionCriticalBackground = colorIndicatorCritical;

// Labels and lines.
var YrLabelLabelColor = colorTextPrimary;
var YrLabelLabelDisabledColor = colorTextThird;
var YrLabelLabelNoticeColor = colorGreen1;
var YrLabelLinkDisabledColor = colorTextPrimary;
var YrLabelLinkNormalColor = colorTextPrimary;
var YrLabelLinkHoveredColor = colorTextPrimary;
var YrLabelLinkPressedColor = colorTextPrimary;
var YrLineBreakColor = colorBorder2;

// Buttons.
var YrButtonNormalBackground = colorBackgroundPrimary;
var YrButtonNormalBorderColor = colorBorder4;
var YrButtonNormalTextColor = colorTextPrimary;
var YrButtonHoveredBackground = colorBorder5;
var YrButtonHoveredBorderColor = colorBorder6;
var YrButtonHoveredTextColor = colorTextPrimary;
var YrButtonPressedBackground = colorBackgroundPrimary;
var YrButtonPressedBorderColor = colorBorder1;
var YrButtonPressedTextColor = colorTextPrimary;
var YrButtonDisabledBackground = colorBackgroundPrimary;
var YrButtonDisabledBorderColor = colorBorder1;
var YrButtonDisabledTextColor = colorTextPrimary;

// Switch.
var YrSwitchEnabledCheckedBackground = colorSwitchEnabledCheckedBackground;
var YrSwitchEnabledCheckedHandleColor = colorSwitchHandle;
var YrSwitchEnabledCheckedHoveredBackground = YrSwitchEnabledCheckedBackground;
var YrSwitchEnabledCheckedHoveredHandleColor = YrSwitchEnabledCheckedHandleColor;
var YrSwitchEnabledUncheckedBackground = colorSwitchEnabledUncheckedBackground;
var YrSwitchEnabledUncheckedHandleColor = colorSwitchHandle;
var YrSwitchEnabledUncheckedHoveredBackground = YrSwitchEnabledUncheckedBackground;
var YrSwitchEnabledUncheckedHoveredHandleColor = YrSwitchEnabledUncheckedHandleColor;
var YrSwitchDisabledCheckedBackground = colorSwitchDisabledCheckedBackground;
var YrSwitchDisabledCheckedHandleColor = colorSwitchHandle;
var YrSwitchDisabledUnheckedBackground = colorSwitchDisabledUnheckedBackground;
var YrSwitchDisabledUncheckedHandleColor = colorSwitchHandle;

// Task rows: every state of a button looks the same.
var taskDelegateStartNormalBackground = colorBackgroundThird;
var taskDelegateStartNormalBorderColor = colorBackgroundThird;
var taskDelegateStartNormalTextColor = colorBackgroundPrimary;
var taskDelegateStartHoveredBackground = colorBackgroundThird;
var taskDelegateStartHoveredBorderColor = colorBackgroundThird;
var taskDelegateStartHoveredTextColor = colorBackgroundPrimary;
var taskDelegateStartPressedBackground = colorBackgroundThird;
var taskDelegateStartPressedBorderColor = colorBackgroundThird;
var taskDelegateStartPressedTextColor = colorBackgroundPrimary;
var taskDelegateStartDisabledBackground = colorBackgroundThird;
var taskDelegateStartDisabledBorderColor = colorBackgroundThird;
var taskDelegateStartDisabledTextColor = colorBackgroundPrimary;
var taskDelegateStopNormalBackground = colorBackgroundSecondary;
var taskDelegateStopNormalBorderColor = colorBorder3;
var taskDelegateStopNormalTextColor = colorBackground4;
var taskDelegateStopHoveredBackground = colorBackgroundSecondary;
var taskDelegateStopHoveredBorderColor = colorBorder3;
var taskDelegateStopHoveredTextColor = colorBackground4;
var taskDelegateStopPressedBackground = colorBackgroundSecondary;
var taskDelegateStopPressedBorderColor = colorBorder3;
var taskDelegateStopPressedTextColor = colorBackground4;
var taskDelegateStopDisabledBackground = colorBackgroundSecondary;
var taskDelegateStopDisabledBorderColor = colorBorder3;
var taskDelegateStopDisabledTextColor = colorBackground4;
var taskDelegateText1Color = colorBackground4;
var taskDelegateText2Color = colorTextSecondary;

// Info tabs.
var InfoTabAnimationShift = 0;
var InfoTabDisabledBorderColor = colorBackgroundSecondary;
var InfoTabNormalBorderColor = colorBackgroundSecondary;
var InfoTabHoveredBorderColor = colorBorder5;
var InfoTabHoveredBackground = colorBorder5;
var InfoTabPressedBorderColor = colorBackgroundSecondary;
var InfoTabPressedBackground = colorBackgroundSecondary;
var InfoTabPressedText1Color = colorTextPrimary;
var InfoTabPressedText2Color = colorTextSecondary;

// Other controls.
var YrScrollBarNormalHandleColor = colorScrollBarHandle;
var YrScrollBarHoveredHandleColor = colorScrollBarHandle;
var YrScrollBarPressedHandleColor = colorScrollBarHandle;
var YrScrollBarPressedBackground = colorScrollBarBackground;
var YrCheckBoxPartialBorderColor = color28grn;
var YrComboBoxBackground = colorComboBoxBackground;
var YrComboBoxHighlight = color28grn;
var YrComboBoxTextColor = colorTextPrimary;
var YrBusyIndicatorColor = color31org;
// The frame around the control that has the keyboard focus; lengths scaled, rounded up.
var YrFocusRingColor = colorGreen1;
var YrFocusRingWidth = 2;
var YrFocusRingGap = 2;
var progressColor = colorGreen1;

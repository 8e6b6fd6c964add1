.pragma library

// The version shown without its build number.
var ProductVersionWithoutBuild = "12.3";

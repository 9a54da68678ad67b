// A module that holds nothing: the tests copy it and write the resources they need into the copy
// (a copy of a whole test program would cost a hundred megabytes of disk each time).
extern "C" __declspec(dllexport) int ResourceModuleMarker()
{
    return 0;
}

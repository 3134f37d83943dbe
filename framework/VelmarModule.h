#pragma once

// The name under which a module library hands its module to the host. It has
// no data and no operations; every module is an OndrelModule.
class VelmarModule
{
};

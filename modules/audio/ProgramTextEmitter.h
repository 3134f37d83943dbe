#pragma once

#include "core/StateTextNode.h"

#include <string>
#include <vector>

// The SAVE action of the node-tree editor: a state-text tree turned into
// C-like program text in which every block entry is a function working on a
// stack of values. Pure functions of the tree; the text is built in memory
// only and nothing compiles or runs it. Render thread.

// The program: entry 0 is main, which calls the root's function; the root's
// function and those of the blocks below it follow, each entry one function
// (a block's function comes after the function that calls it). Empty for a
// null root.
std::vector<std::string> EmitProgramText(const StateTextNode* root);

// Appends node's function, and after it the functions of its blocks, to
// program. nodeStack holds the enclosing blocks, innermost last; it is given
// back as it came. Statements start on a line of their own, four spaces in:
// - the type word of a typed block: "stack = <type>(stack);";
// - a child block (two or more children, or a type word): its function, and
//   "stack = <name>(stack);";
// - a child without children: "stack[-1] = <name>" (no semicolon);
// - a pair: "*stack++ = " and its value: a number as it is; a word that names
//   an entry of an enclosing block as "stack[<a - b>];", a and b the stack
//   slots (FindStackSlot) of that entry and of the entry the function belongs
//   to; any other word as it is.
void EmitNodeFunction(const StateTextNode& root, const StateTextNode& node,
                      std::vector<const StateTextNode*>& nodeStack, std::vector<std::string>& program);

// The stack slot of target within r: the walk counts the children, depth
// first in order, each one whose name differs from the names of the earlier
// children of its own parent, and the slot is the count when it reaches
// target. A pair holds no slots. counter is the running count (0 to start);
// false when target is not reached.
bool FindStackSlot(const StateTextNode& r, const StateTextNode* target, int& counter);

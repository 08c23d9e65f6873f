#pragma once

// One token of a text scanned for the editors: its class, whether it opens
// or closes a block, and where it stands in the scanned text.
struct BlockToken
{
    enum Kind { Other = 0, Keyword = 1, Operator = 2, Literal = 3, Number = 4, Identifier = 5 };
    enum Flag { Opens = 1, Closes = 2 };

    int kind = Other;
    int blockFlags = 0;
    int charPos = 0;
    int length = 0;
};

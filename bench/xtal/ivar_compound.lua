local Tally = {}
Tally.__index = Tally
function Tally.new() return setmetatable({ a = 0, b = 0, c = 0, d = 0 }, Tally) end
function Tally:run(n)
  for i = 0, n - 1 do
    self.a = self.a + 1
    self.b = self.b + (i & 3)
    self.c = self.c + (self.a & 7)
    self.d = self.d - 1
  end
  return self.a + self.b + self.c + self.d
end
print(Tally.new():run(5000000))

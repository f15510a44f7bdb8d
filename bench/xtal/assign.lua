local function main()
  local score = 0
  local combo = 0
  local best = 0
  for i = 0, 10000000 - 1 do
    combo = combo + 1
    if i % 13 == 0 then combo = 0 end
    score = score + combo * 2
    if combo > best then best = combo end
  end
  return score + best
end
print(main())
